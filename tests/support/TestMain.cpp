#include "MessageThreadMain.h"

int main (int argc, char** argv)
{
    return skarnel::test::runTestsOnTheMessageThread (argc, argv);
}
