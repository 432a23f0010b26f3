// Commits one deliberate memory or arithmetic fault, so the sanitizer build can show
// that each kind of report ends the run with a failure.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes one byte past a heap block.
int heap_overflow(int size) {
    char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    std::memset(block, 0, static_cast<std::size_t>(size));
    block[size] = 1;
    const int last = block[size - 1];
    std::free(block);
    return last;
}

// Reads a heap block after freeing it.
int use_after_free(int size) {
    char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    std::memset(block, 7, static_cast<std::size_t>(size));
    std::free(block);
    return block[0];
}

// Drops the only pointer to a heap block.
int leak(int size) {
    char* volatile block = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    block[0] = 1;
    block = nullptr;
    return 0;
}

// Adds past the largest int.
int signed_overflow(int step) {
    volatile int top = INT_MAX;
    return top + step;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: sanitize_probe heap_overflow|use_after_free|leak|signed_overflow\n");
        return 2;
    }
    // The size comes from the command line so the compiler cannot see the fault.
    const int n = argc + 14;
    int result = 0;
    if (std::strcmp(argv[1], "heap_overflow") == 0) {
        result = heap_overflow(n);
    } else if (std::strcmp(argv[1], "use_after_free") == 0) {
        result = use_after_free(n);
    } else if (std::strcmp(argv[1], "leak") == 0) {
        result = leak(n);
    } else if (std::strcmp(argv[1], "signed_overflow") == 0) {
        result = signed_overflow(argc - 1);
    } else {
        std::printf("unknown fault \"%s\"\n", argv[1]);
        return 2;
    }
    std::printf("fault not caught (%d)\n", result);
    return 0;
}
