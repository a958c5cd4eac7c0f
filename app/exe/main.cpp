/*
 * Hands the process arguments to LmMain and returns its exit code.
 */
#include "app/LmMain.h"

int main(int argc, char** argv)
{
    return LmMain(argc, argv);
}
