#include "tool/banner.h"

#include <cstdio>

#include "brevane/brevane.hpp"

namespace brevane {

void print_banner(std::FILE* out) {
    const char* rule = " ========================================================================\n";
    std::fprintf(out, "\n%s\n", rule);
    std::fprintf(out, " Brevane Version %s\n", library_version());
    std::fprintf(out, "%-73s\n", " Utility to compress AAC audio files");
    std::fprintf(out, "\n%s\n", rule);
}

void print_usage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "\nUsage:\n"
                 "       %s [options] [file ...]\n"
                 "\n"
                 "Compresses AAC files into .brv containers (NAME -> NAME.brv) and rebuilds them,\n"
                 "byte for byte, under the name the container records.\n"
                 "Without -c or -d, a container is decompressed and any other file compressed.\n"
                 "With no file, or the file -, standard input is read (the result goes to\n"
                 "standard output unless -o names a file).\n"
                 "\n"
                 "Operation:\n"
                 " -c, --compress    Compression.\n"
 " -d, --decompress  Decompression: rebuild the file a container holds, beside it,\n"
                 "                   under the name it records (else NAME.brv -> NAME; a .swp of\n"
                 "                   earlier versions without a name: STEM_rec.aac).\n"
                 "     --test        Check containers fully (checksums and rebuild); write nothing.\n"
                 "     --list        Show what container headers say.\n"
                 "\n"
                 "Output:\n"
                 " -oNAME, -o NAME, --output=NAME\n"
                 "                   Output name (one input file only).\n"
                 "     --stdout      Write to standard output (never to a terminal without -f).\n"
                 " -f, --force       Replace existing output files.\n"
                 " -k, --keep        Keep the input files (the default).\n"
                 "     --rm          Remove each input once its output is complete and checked\n"
                 "                   (not with --stdout).\n"
                 " -r, --recursive   Take the files under each folder named (a folder without\n"
                 "                   -r is skipped); each output goes beside its file.\n"
                 " -T N, --threads=N Handle N files at once (one file: N of its segments);\n"
                 "                   0: one per core (default 1).\n"
                 " -q, --quiet       Errors only (-qq: nothing).\n"
                 "     --verbose     Banner, file information and figures.\n"
                 " -V, --version     Version and the container versions read and written.\n"
                 "     --help        This text.\n"
                 "\n"
                 "Coding:\n"
                 " -m, --dump-streams  Compression: write the ten coded streams to STEM_*.csv\n"
                 "         files (binary) instead of the container. Decompression: read them\n"
                 "         back; the argument is the stem.\n"
                 " -v, --read-container  With -d -m: read the container STEM.swp instead of\n"
                 "         the ten files.\n"
 " -lX     Low cut-off frequency in Hz, glued to the letter (lossy; --low-cut=X).\n"
                 " -hX     High cut-off frequency in Hz, glued to the letter (lossy; 0 means half\n"
                 "         the sampling rate; --high-cut=X). Not --help: that is spelled out.\n"
                 " -s, --static  Static mode, mono input only: constant header values coded\n"
                 "         once, TNS data dropped (lossy).\n"
                 " -t, --tns     Keep TNS data in static mode.\n"
                 " --no-verify   Compression: skip the check that rebuilds the container and\n"
                 "               compares it with the input before it is kept.\n"
                 " --headerless  Compression: write the headerless container of earlier versions\n"
                 "               (STEM.swp; decompressed to STEM_rec.aac).\n"
                 " -1 .. -9, --level=N  Compression: the level; 1 to 4 the default models, 5 to\n"
                 "               8 with the strong scalefactor models (format version 4), 9\n"
                 "               (--best) the strong models for archives (format version 5,\n"
                 "               several times slower each way). --fast is level 1.\n"
                 " --generation=N  Compression: the format version, 3 (default: the second\n"
                 "               generation's models, writer and level in the header), 4 (the\n"
                 "               default at levels 5 to 8), 5 (the default at level 9), 2 (the\n"
                 "               default level's models, for readers of version 2) or 1 (the\n"
                 "               first models).\n"
                 " --salvage     Decompression of a damaged container: keep the frames rebuilt\n"
                 "               before the damage.\n"
                 "\n"
                 "Exit status: 0 all files succeeded; 1 an error (other files are still handled);\n"
                 "2 a warning: an input stored whole, a lossy option, a container skipped by -c,\n"
                 "a folder skipped (no -r).\n"
                 "\n"
                 "Unlike xz and gzip, -c means --compress (write to standard output with --stdout);\n"
                 "-s, -t, -l and -h are coding options, never taken on decompression of a .brv\n"
                 "container (it records them); contradictory letters (-dc) are refused.\n"
                 "\n",
                 program);
}

void print_version(std::FILE* out) {
    std::fprintf(out, "brevane %s\n", library_version());
    std::fprintf(out, "container format versions read: %d to %d; written: %d to %d (default %d, --generation)\n",
                 oldest_format_version(), newest_format_version(), oldest_format_version(), newest_format_version(),
                 default_format_version());
}

}  // namespace brevane
