#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int CZYNGEV::SetColorMode() { return 0; }

void CZYNGEV::SetupTapSensor() {}

void CZYNGEV::LoadTapTiming(int mode) { (void)mode; }
