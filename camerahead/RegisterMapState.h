// What the register maps remember between calls: the tap selection and the
// shadows of values that share a register or that later rows compute from.
// Every field starts at its default with the device and changes only through
// the maps (and the tap set-up, which selects tap 1).
#pragma once

namespace zyn::registermaps {

struct RegisterMapState {
    // The tap the per-tap parameters address (1, 2, 4 or 8; parameter 40 and
    // the tap set-up), and the last tap mode (parameter 39).
    int m_iTapSelect = 1;
    int m_iTapMode = 0;
    // Family A: the last values set for the bits that parameters 608 and 609
    // (and 611 on map A1) keep in one head register; each set rewrites the
    // whole register from them, each get refreshes its own from the head.
    int m_iShadow608 = 0;
    int m_iShadow609 = 0;
    int m_iShadow611 = 0;
    // Family B: the last values set for the parameters that share a sensor
    // register (4, 5, 30, 34 in register 13 and 35, 36 in register 0xAF of
    // map B1; 11 and 12 in register G of map B5; 30 also on map B2).
    int m_iShadow4 = 0;
    int m_iShadow5 = 0;
    int m_iShadow30 = 0;
    int m_iShadow34 = 0;
    int m_iShadow35 = 0;
    int m_iShadow36 = 0;
    int m_iShadow11 = 0;
    int m_iShadow12 = 0;
    // Family B, maps B5 and B6: the sensor window last set through
    // parameters 70 to 73.
    int m_iWindowWidth = 0;
    int m_iWindowHeight = 0;
    int m_iWindowColumnStart = 0;
    int m_iWindowRowStart = 0;
};

}  // namespace zyn::registermaps
