#pragma once
// The parts of the models that start from trained priors in the second
// generation: every adaptive bit model, secondary row and mixing weight set,
// array by array in a fixed order (the order of the priors table).
// Histories and per-position state always start empty. A visitor takes
// (BitModel*, n), (DualCounter*, n), (SsePoint*, n), (int32_t* weights, n)
// and (int16_t* lane weights, n).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/bit_model.h"
#include "model/element_models.h"
#include "model/flag_list_model.h"
#include "model/mixing.h"
#include "model/scalefactor_model.h"
#include "model/section_model.h"
#include "model/spectrum_model.h"
#include "model/strong_spectrum.h"

namespace brevane {

namespace prior_visit {

template <typename T>
using Cell = std::remove_cv_t<std::remove_all_extents_t<T>>;

template <typename T>
struct IsRow : std::false_type {};
template <int K>
struct IsRow<SseRow<K>> : std::true_type {};
template <typename T>
struct IsWeights : std::false_type {};
template <int N>
struct IsWeights<MixWeights<N>> : std::true_type {};
template <int N>
struct IsWeights<StrongWeights<N>> : std::true_type {};

// One member (a model, a row, a weight set, or an array of them).
template <typename F, typename T>
void member(F& f, T& a) {
    using C = Cell<T>;
    constexpr size_t bytes = sizeof(T);
    if constexpr (std::is_same_v<C, BitModel>) {
        f(reinterpret_cast<BitModel*>(&a), bytes / sizeof(BitModel));
    } else if constexpr (std::is_same_v<C, DualCounter>) {
        f(reinterpret_cast<DualCounter*>(&a), bytes / sizeof(DualCounter));
    } else if constexpr (IsRow<C>::value) {
        static_assert(sizeof(C) % sizeof(SsePoint) == 0);
        f(reinterpret_cast<SsePoint*>(&a), bytes / sizeof(SsePoint));
    } else if constexpr (std::is_base_of_v<LaneWeights, C>) {
        static_assert(sizeof(C) == kLanes * sizeof(int16_t));
        f(reinterpret_cast<int16_t*>(&a), bytes / sizeof(int16_t));
    } else {
        static_assert(IsWeights<C>::value, "only models, counters, rows and weights have priors");
        static_assert(sizeof(C) % sizeof(int32_t) == 0);
        f(reinterpret_cast<int32_t*>(&a), bytes / sizeof(int32_t));
    }
}

template <typename F, typename... T>
void members(F& f, T&... a) {
    (member(f, a), ...);
}

}  // namespace prior_visit

// The element models the second generation uses (its section data and
// scalefactors have models of their own).
template <typename F>
void visit_priors(ElementModels& m, F& f) {
    prior_visit::members(f, m.list_same_count, m.list_count_tree, m.list_equal, m.list_value_bits, m.gg_tree,
                         m.icsi_form, m.icsi_window_sequence, m.icsi_window_shape, m.icsi_max_sfb_long,
                         m.icsi_max_sfb_short, m.icsi_grouping, m.icsi_predictor, m.icsi_same_blocks,
                         m.icsi_ltp_present, m.icsi_lag, m.icsi_coef, m.icsi_used, m.icsi_used_rows);
}

template <typename F>
void visit_priors(SpectrumModel& m, F& f) {
    prior_visit::members(f, m.range_big_tree, m.range_nz_tree, m.zero_big_bits, m.zero_big_rows, m.zero_small_bits,
                         m.zero_small_rows, m.one_bits, m.one_rows, m.two_bits, m.two_rows, m.three_bits, m.three_rows,
                         m.unary_bits, m.unary_rows, m.huge_bits, m.huge_rows, m.escape_bits, m.escape_rows,
                         m.sign_one_bits, m.sign_one_rows, m.sign_more_bits, m.sign_more_rows);
}

template <typename F>
void visit_priors(ScalefactorModel& m, F& f) {
    prior_visit::members(f, m.by_time, m.by_channel, m.by_list, m.by_band, m.by_codebook, m.weights, m.rows,
                         m.escape_bits, m.first_noise_bits);
}

template <typename F>
void visit_priors(SectionModel& m, F& f) {
    prior_visit::members(f, m.book_by_time, m.book_by_channel, m.book_by_band, m.book_by_peak, m.book_weights,
                         m.book_rows, m.on_by_time, m.on_by_channel, m.on_by_band, m.on_by_peak, m.on_weights,
                         m.on_rows);
}

template <typename F>
void visit_priors(FlagListModel& m, F& f) {
    prior_visit::members(f, m.same_count, m.count_tree, m.equal_by_position, m.equal_by_values, m.equal_by_run,
                         m.equal_weights, m.equal_rows, m.value_by_last, m.value_by_before, m.value_weights,
                         m.value_rows);
}

// The strong level's counters, weights and final rows (a table of their
// own per revision: lib/model/priors/strong.bin for revision 1, strong2.bin
// for revision 2, which has its own level counters and weight sets); the
// lines of the lists before start empty. The model's revision picks the
// members.
template <typename F>
void visit_priors(StrongSpectrumModel& m, F& f) {
    if (m.revision == kStrongShaped) {
        prior_visit::members(f, m.by_level_shaped, m.by_place, m.by_shape, m.by_history, m.weights_shaped,
                             m.weights_by_gain, m.final_weights, m.final_rows, m.sign_counters, m.sign_weights);
        return;
    }
    prior_visit::members(f, m.by_level, m.by_place, m.by_shape, m.by_history, m.weights, m.weights_by_level,
                         m.final_rows, m.sign_counters, m.sign_weights);
}

}  // namespace brevane
