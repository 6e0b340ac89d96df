/*
 * Runs start-up with the default steps; its result becomes the exit code.
 */
#include "app/AppStartup.h"

int main(int argc, char** argv) {
    HxApp::DefaultAppStartupSteps steps;
    return HxApp::AppStartup(steps).run(argc, argv);
}
