#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int CZYNGEV::ConnectDevice() { return 0; }

int CZYNGEV::OpenStreaming() { return 0; }
