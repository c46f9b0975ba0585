#include "app_delegate.h"

int main(int argc, char** argv) {
    tavu::AppDelegate delegate;
    return delegate.run(argc, argv);
}
