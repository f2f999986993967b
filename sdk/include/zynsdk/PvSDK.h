// Camera SDK: everything the driver uses.
#pragma once

#include "PvBase.h"
#include "PvBuffer.h"
#include "PvDevice.h"
#include "PvGUI.h"
#include "PvGenICam.h"
#include "PvImageProcessing.h"
#include "PvSerial.h"
#include "PvStream.h"
#include "zynsdk/Version.h"
