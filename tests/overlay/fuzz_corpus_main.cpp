// Runs a fuzz target once over each file named on the command line: the
// committed corpus as an ordinary regression test, natively and under Wine,
// without libFuzzer.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        FILE* file = fopen(argv[i], "rb");
        if (!file) {
            fprintf(stderr, "cannot open %s\n", argv[i]);
            return 2;
        }
        std::vector<uint8_t> input;
        uint8_t chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) input.insert(input.end(), chunk, chunk + got);
        fclose(file);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("%d inputs passed\n", argc - 1);
    return argc > 1 ? 0 : 1;
}
