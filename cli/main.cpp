/*
 * Prints the program's name and returns success, whatever the arguments.
 */
#include <cstdio>

int main(int, char**) {
    std::printf("brevane\n");
    return 0;
}
