// Host entry point. Until the application shell lands this only starts and stops the
// runtime kernel and says what the host is.
#include <cstdio>

int main(int, char**) {
    std::printf("Flash game host: plays SWF/RIR game movies in one window (application shell not built yet).\n");
    return 0;
}
