/*
 * Hands the command line to the application's run function.
 */
#include "app/run.h"

int main(int argc, char** argv) {
    return quorvel::app::run(argc, argv);
}
