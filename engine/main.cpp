// The engine binary: its arguments are ignored; everything is configured through UCI options.
#include "engine/engine.h"

int main() {
    engineStart();
    return 0;
}
