/*
 * Program entry: passes the command line to applicationMain and returns its exit code.
 */
#include "app/ApplicationMain.h"

int main(int argc, char* argv[]) {
    return applicationMain(argc, argv);
}
