#include "model/bit_model.h"

#include <vector>

namespace brevane {

void rate_table_init(uint16_t* T, uint32_t N, uint32_t decay) {
    T[0] = static_cast<uint16_t>(N - 1);
    uint32_t a = 0;
    for (uint32_t i = 1; i < N; ++i) {
        a = ((a * decay) >> 16) + 16;
        T[i] = static_cast<uint16_t>(524288u / a);
    }
}

namespace {

struct RateStorage {
    std::vector<uint16_t> t[14];
    RateTables tables;
    RateStorage() {
        static const uint32_t params[14][2] = {
            {5000, 65471}, {3200, 65408}, {2400, 65373}, {2050, 65349}, {1400, 65274},
            {1050, 65209}, {950, 65162},  {800, 65100},  {600, 64990},  {460, 64881},
            {200, 64080},  {200, 63898},  {128, 63196},  {100, 62260},
        };
        RateTable* out[14] = {&tables.rate5000, &tables.rate3200, &tables.rate2400, &tables.rate2050,
                              &tables.rate1400, &tables.rate1050, &tables.rate950,  &tables.rate800,
                              &tables.rate600,  &tables.rate460,  &tables.rate200a, &tables.rate200b,
                              &tables.rate128,  &tables.rate100};
        for (int i = 0; i < 14; ++i) {
            t[i].resize(params[i][0]);
            rate_table_init(t[i].data(), params[i][0], params[i][1]);
            *out[i] = t[i].data();
        }
    }
};

}  // namespace

const RateTables& rate_tables() {
    static const RateStorage storage;
    return storage.tables;
}

}  // namespace brevane
