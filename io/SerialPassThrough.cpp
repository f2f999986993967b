#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::SerialWrite(uint8_t* port, uint8_t* data, uint32_t count) {
    (void)port;
    (void)data;
    (void)count;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SerialRead(uint8_t* port, uint8_t* buffer, uint32_t count) {
    (void)port;
    (void)buffer;
    (void)count;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SerialWriteRead(uint8_t* port, uint8_t* sendData, uint32_t sendCount,
                                          uint8_t* receiveBuffer, uint32_t* receiveCount) {
    (void)port;
    (void)sendData;
    (void)sendCount;
    (void)receiveBuffer;
    (void)receiveCount;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::OpenSerialPort(int32_t port, int32_t reserved1, int32_t reserved2,
                                         int32_t reserved3, int32_t reserved4) {
    (void)port;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    (void)reserved4;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::CloseSerialPort() { return 0; }
