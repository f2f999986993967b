/* A host written as a program built with Microsoft's compiler sees the
 * plug-in: it knows the plug-in only by its DLL name, its two exports, the
 * records and the interface table below. Built with clang for
 * i686-pc-windows-msvc and linked with lld-link, without any C runtime: its
 * own entry point, kernel32 only.
 *
 *   abi-host.exe CAMERA-MAC CAMERA-IP [PLUGIN-DLL]
 *
 * It loads the DLL with LoadLibraryA, finds ZYN_Load and ZYN_UnLoad with
 * GetProcAddress, creates a device on the camera, calls slots by their
 * position in the interface table with __thiscall (the object in ECX, the
 * callee removes the arguments) and checks what they return, then unloads
 * the device and the DLL. Each check prints one line; the exit code is the
 * number of failed checks (0: all passed), or 100 and up when the host could
 * not get that far. */

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef int i32;
/* No header supplies this type; it must match the compiler's own 32-bit size type, or memset and
   memcpy below would conflict with the built-in declarations. */
typedef unsigned int size_t;

/* ---- kernel32 ---------------------------------------------------------- */
typedef void* HANDLE;
typedef void* HMODULE;
typedef int(__stdcall* FARPROC)(void);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(u32 code);
__declspec(dllimport) int __stdcall FreeLibrary(HMODULE module);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(u32 which);
__declspec(dllimport) u32 __stdcall GetTickCount(void);
__declspec(dllimport) HMODULE __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void __stdcall Sleep(u32 ms);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, u32 size, u32* written,
                                              void* overlapped);
#define STD_OUTPUT_HANDLE ((u32)-11)

/* Without a C runtime the program defines what the compiler may call. */
int _fltused = 0;

/* The volatile pointer keeps the compiler from recognising the loop as a memset and replacing it
   with a call to this very function. */
void* memset(void* destination, int value, size_t count) {
    volatile u8* out = (volatile u8*)destination;
    while (count-- > 0) *out++ = (u8)value;
    return destination;
}

/* Uses volatile for the same reason as memset. It copies upwards from the first byte, so the two
   ranges must not overlap. */
void* memcpy(void* destination, const void* source, size_t count) {
    volatile u8* out = (volatile u8*)destination;
    const u8* in = (const u8*)source;
    while (count-- > 0) *out++ = *in++;
    return destination;
}

/* ---- the plug-in's records --------------------------------------------- */
typedef struct FrameInfo {
    u32 BlockId;
    /* Bytes of pixel data: 640 x 480 at 8 bits is 307200, and at 32 bits 1228800. */
    u32 Size;
    u32 Width;
    u32 Height;
    u32 BitsPerPixel;
    u8* Data;
} FrameInfo;

typedef struct CameraOpenInfo {
    /* The offsets below are multiples of the field length: 510 is field 2 and 2550 is field 10,
       counted from 0. */
    char Bytes[3580]; /* 255-byte text fields */
} CameraOpenInfo;
#define OPEN_INFO_CAMERA_IP 255
#define OPEN_INFO_CAMERA_MAC 510
#define OPEN_INFO_ADAPTER_MAC 2550
#define OPEN_INFO_ADAPTER_IP 2805

typedef struct CameraOpenParam {
    i32 Words[9]; /* word 2 (offset 8): stream packet size */
} CameraOpenParam;

#pragma pack(push, 4)
/* Needs the 4-byte packing: four doubles and an int take 36 bytes, but with the usual 8-byte
   alignment of double the record would be padded to 40. */
typedef struct StreamStatistics {
    double StreamRateA;
    double StreamRateB;
    double FrameRateA;
    double FrameRateB;
    i32 ImagesCount;
} StreamStatistics;
#pragma pack(pop)

/* The four single bytes fill one word, so Duration lands at offset 4 without padding. */
typedef struct CounterConfig {
    u8 EventSource;
    u8 DecrementEventSource;
    u8 ResetActivation;
    u8 ResetSource;
    u32 Duration;
} CounterConfig;

typedef struct TimerConfig {
    u32 DurationRaw;
    u32 DelayRaw;
    u32 GranularityFactor;
    /* The trigger fields are not read back with the numbers they were set with: RunSlots sets
       source 1 and activation 4 and expects 3 and 5. */
    i32 TriggerSource;
    i32 TriggerActivation;
} TimerConfig;

/* Holds just with 4-byte pointers, so a 64-bit build stops here. */
_Static_assert(sizeof(FrameInfo) == 24, "FrameInfo is six 32-bit fields");
_Static_assert(sizeof(CameraOpenInfo) == 3580 && sizeof(CameraOpenParam) == 36, "creation records");
_Static_assert(sizeof(StreamStatistics) == 36, "four doubles and an int, 4-byte packed");
_Static_assert(sizeof(CounterConfig) == 8 && sizeof(TimerConfig) == 20, "I/O records");

/* ---- the interface: 71 slots, called by position with __thiscall -------- */
typedef struct ZynDevice ZynDevice;
/* The record travels by value: its 24 bytes lie on the stack between the index and the context,
   and the caller removes them. */
typedef void(__cdecl* FrameCallback)(u32 cameraIndex, FrameInfo frame, void* context);
typedef void* UnusedSlot;

/* The order of the members is the contract, as each call goes through a member's offset. The
   unused arrays hold the later slots in place: 17 entries cover slots 15 to 31, so SerialWrite
   lands at 32, byte offset 128. Whoever names a slot inside such a run must split the array so
   that the total stays the same. */
typedef struct ZynSlots {
    /* 0 */ i32(__thiscall* GetCameraType)(ZynDevice* self);
    /* 1 */ i32(__thiscall* StartCapture)(ZynDevice* self);
    /* 2 */ i32(__thiscall* StopCapture)(ZynDevice* self);
    /* 3 */ i32(__thiscall* SetParameter)(ZynDevice* self, u32 id, u32 value);
    /* 4 */ i32(__thiscall* GetParameter)(ZynDevice* self, u32 id, u32* value);
    /* 5 - 8 */ UnusedSlot Slots5To8[4];
    /* 9 */ i32(__thiscall* CaptureFrame)(ZynDevice* self, FrameInfo* frame);
    /* 10, 11 */ UnusedSlot Slots10To11[2];
    /* 12 */ i32(__thiscall* GetStreamStatistics)(ZynDevice* self, StreamStatistics* statistics);
    /* 13 */ i32(__thiscall* GetBadImageCount)(ZynDevice* self);
    /* 14 */ i32(__thiscall* SetFrameCallback)(ZynDevice* self, FrameCallback callback,
                                               void* context);
    /* 15 - 31 */ UnusedSlot Slots15To31[17];
    /* 32 */ i32(__thiscall* SerialWrite)(ZynDevice* self, u8* port, u8* data, u32 count);
    /* 33 */ i32(__thiscall* SerialRead)(ZynDevice* self, u8* port, u8* buffer, u32 count);
    /* 34 - 36 */ UnusedSlot Slots34To36[3];
    /* 37 */ i32(__thiscall* SetPlcInputs)(ZynDevice* self, u8* values);
    /* 38 */ i32(__thiscall* GetPlcInputs)(ZynDevice* self, u8* values);
    /* 39, 40 */ UnusedSlot Slots39To40[2];
    /* 41 */ i32(__thiscall* SetCounter)(ZynDevice* self, i32 index, CounterConfig* config);
    /* 42 */ i32(__thiscall* GetCounter)(ZynDevice* self, i32 index, CounterConfig* config);
    /* 43 - 45 */ UnusedSlot Slots43To45[3];
    /* 46 */ i32(__thiscall* SetTimer)(ZynDevice* self, i32 index, TimerConfig* config);
    /* 47 */ i32(__thiscall* GetTimer)(ZynDevice* self, i32 index, TimerConfig* config);
    /* 48 - 51 */ UnusedSlot Slots48To51[4];
    /* 52 */ i32(__thiscall* SetGamma)(ZynDevice* self, float gamma, i32 enable);
    /* 53 */ i32(__thiscall* GetGamma)(ZynDevice* self, float* gamma, i32* enable);
    /* 54 - 57 */ UnusedSlot Slots54To57[4];
    /* 58 */ i32(__thiscall* ConvertImage)(ZynDevice* self, FrameInfo* source,
                                           FrameInfo* destination, i32 bayerQuality);
    /* 59 - 69 */ UnusedSlot Slots59To69[11];
    /* 70 */ i32(__thiscall* Reserved70)(ZynDevice* self, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f);
} ZynSlots;

struct ZynDevice {
    const ZynSlots* slots; /* the object's first word: its table of virtual functions */
};

#define SLOT_OFFSET(member) __builtin_offsetof(ZynSlots, member)
_Static_assert(sizeof(ZynSlots) == 71 * sizeof(void*), "71 slots");
/* Each slot named here is the first after an unused run, so a run of the wrong length is caught at
   the next named slot. */
_Static_assert(SLOT_OFFSET(CaptureFrame) == 9 * 4 && SLOT_OFFSET(GetStreamStatistics) == 12 * 4 &&
                   SLOT_OFFSET(SerialWrite) == 32 * 4 && SLOT_OFFSET(SetPlcInputs) == 37 * 4 &&
                   SLOT_OFFSET(SetCounter) == 41 * 4 && SLOT_OFFSET(SetTimer) == 46 * 4 &&
                   SLOT_OFFSET(SetGamma) == 52 * 4 && SLOT_OFFSET(ConvertImage) == 58 * 4 &&
                   SLOT_OFFSET(Reserved70) == 70 * 4,
               "slots at their positions");

/* Both records are passed by value, 3616 bytes on the stack, so their sizes must match the
   plug-in's exactly; otherwise it would look for param in the wrong place. */
typedef ZynDevice*(__cdecl* ZynLoadFunction)(i32 debug, i32 cameraIndex, CameraOpenInfo info,
                                             CameraOpenParam param);
typedef void(__cdecl* ZynUnLoadFunction)(ZynDevice* device);

/* ---- output ------------------------------------------------------------ */
static void Print(const char* text) {
    u32 length = 0;
    u32 written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

/* Fills the buffer from its end, since the lowest digit comes out first: -42 stores 2, then 4,
   then the sign, and prints from there. */
static void PrintNumber(i32 value) {
    char digits[16];
    int at = 15;
    /* Negating as unsigned also works for the smallest value, -2147483648, whose magnitude does
       not fit an i32. */
    u32 magnitude = value < 0 ? 0u - (u32)value : (u32)value;
    digits[at] = '\0';
    /* The loop runs at least once so that 0 prints as one digit. */
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    Print(digits + at);
}

/* Counts the failed checks of the whole run; HostMain returns it as the exit code. */
static int g_failures = 0;

/* One line per check: "ok" or "FAIL", what was checked, the value seen. */
static void Check(int passed, const char* what, i32 seen) {
    Print(passed ? "ok   " : "FAIL ");
    Print(what);
    Print(" (");
    PrintNumber(seen);
    Print(")\r\n");
    if (!passed) ++g_failures;
}

/* For failures that leave nothing to check. Its codes start at 100 to stay apart from the count of
   failed checks. */
static __declspec(noreturn) void Abort(const char* why, u32 code) {
    Print("FAIL ");
    Print(why);
    Print("\r\n");
    ExitProcess(code);
}

/* The stack pointer of the caller of this function, as seen before and after
 * a slot call: a callee that removes a wrong number of argument bytes (a
 * calling convention that does not match) shows as a difference. */
static __attribute__((noinline)) u32 StackPointer(void) {
    u32 sp;
    /* Both readings are taken at the same depth inside this function, which is never inlined, so
       its own use of the stack cancels out when they are subtracted. */
    __asm__ volatile("movl %%esp, %0" : "=r"(sp)::"memory");
    return sp;
}

/* ---- command line ------------------------------------------------------ */
static char g_arguments[1024];

/* Splits the command line into at most `capacity` words (the first, the
 * program, may be quoted); returns the count. */
static int SplitCommandLine(char** words, int capacity) {
    const char* in = GetCommandLineA();
    char* out = g_arguments;
    /* Holds back the last byte of the buffer, so that even a full buffer ends with a terminator. */
    char* end = g_arguments + sizeof(g_arguments) - 1;
    int count = 0;
    while (*in != '\0' && count < capacity) {
        while (*in == ' ' || *in == '\t') ++in;
        /* Blanks at the end of the line must not start an empty word. */
        if (*in == '\0') break;
        /* The words point into g_arguments, so they stay valid until the program ends, but a
           second call would overwrite them. */
        words[count++] = out;
        int quoted = 0;
        /* A blank ends a word just outside quotes. The quotes themselves are dropped, so "C:\My
           Tools\x.dll" in quotes arrives as one plain path. */
        while (*in != '\0' && (quoted || (*in != ' ' && *in != '\t'))) {
            if (*in == '"') {
                quoted = !quoted;
            } else if (out < end) {
                *out++ = *in;
            }
            /* Advances even when the buffer is full: surplus characters are dropped, but the word
               is still read to its end. */
            ++in;
        }
        if (out < end) *out++ = '\0';
    }
    *end = '\0';
    return count;
}

static void PutText(CameraOpenInfo* info, u32 offset, const char* text) {
    /* Copies at most 254 characters and no terminator. It relies on the zeroed static record,
       where byte 255 of the field ends the text. */
    for (u32 i = 0; i < 254 && text[i] != '\0'; ++i) info->Bytes[offset + i] = text[i];
}

/* Stands in for memcmp, which would need a C runtime. */
static int SameBytes(const u8* a, const u8* b, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (a[i] != b[i]) return 0;
    }
    return 1;
}

/* ---- the frame callback, called on the plug-in's grab thread ------------- */
typedef struct FrameSeen {
    volatile i32 count;
    volatile u32 cameraIndex;
    volatile u32 width;
    volatile u32 height;
    volatile u32 size;
    volatile u32 bitsPerPixel;
    /* Records just whether the pixel pointer was set; the pointer itself is not kept beyond the
       callback. */
    volatile i32 dataSet;
} FrameSeen;

static FrameSeen g_frameSeen;

static void __cdecl OnFrame(u32 cameraIndex, FrameInfo frame, void* context) {
    FrameSeen* seen = (FrameSeen*)context;
    /* Only the first frame is recorded. Later ones raise the count but leave the fields alone, so
       the main thread can read them while frames keep arriving. */
    if (__atomic_load_n(&seen->count, __ATOMIC_ACQUIRE) == 0) {
        seen->cameraIndex = cameraIndex;
        seen->width = frame.Width;
        seen->height = frame.Height;
        seen->size = frame.Size;
        seen->bitsPerPixel = frame.BitsPerPixel;
        seen->dataSet = frame.Data != 0;
    }
    /* Must come after the fields are written: the release here pairs with the acquire in RunSlots,
       so a thread that sees count 1 also sees the values. */
    __atomic_fetch_add(&seen->count, 1, __ATOMIC_RELEASE);
}

/* ---- the check ----------------------------------------------------------- */
#define WIDTH 640u
#define HEIGHT 480u
#define CAMERA_INDEX 70000 /* the device keeps the low 16 bits: 4464 */

static CameraOpenInfo g_openInfo;
static CameraOpenParam g_openParam;
/* Static because a function frame larger than a 4096-byte page makes the compiler call a
   stack-probe helper of the C runtime, which is not linked here. */
static u8 g_captured[WIDTH * HEIGHT];
static u8 g_converted[WIDTH * HEIGHT * 4];

static void RunSlots(ZynDevice* device) {
    const ZynSlots* slots = device->slots;
    u32 value = 0;

    i32 result = slots->GetCameraType(device);
    Check(result == 211, "slot 0 GetCameraType is 211 for camera ID 0x48", result);

    /* A different width goes first, because reading 640 alone could just show a value the camera
       already had. The later checks need the 640 set afterwards. */
    Check(slots->SetParameter(device, 0, 320) == 0, "slot 3 SetParameter width 320", 0);
    result = slots->GetParameter(device, 0, &value);
    Check(result == 0 && value == 320, "slot 4 GetParameter width reads 320", (i32)value);
    Check(slots->SetParameter(device, 0, WIDTH) == 0, "slot 3 SetParameter width 640", 0);
    result = slots->GetParameter(device, 0, &value);
    Check(result == 0 && value == WIDTH, "slot 4 GetParameter width reads 640", (i32)value);

    /* The six values take 24 bytes, which the callee has to remove; the object travels in ECX and
       does not count. Matching conventions leave a difference of 0. */
    u32 before = StackPointer();
    result = slots->Reserved70(device, 1, 2, 3, 4, 5, 6);
    u32 after = StackPointer();
    Check(result == 0, "slot 70 no operation with six values returns 0", result);
    Check(before == after, "slot 70 removes its six values from the stack", (i32)(after - before));

    /* Registered before the capture starts, so that no early frame is missed. The address of
       g_frameSeen comes back as the callback's context. */
    Check(slots->SetFrameCallback(device, OnFrame, &g_frameSeen) == 0, "slot 14 SetFrameCallback",
          0);
    Check(slots->StartCapture(device) == 0, "slot 1 StartCapture", 0);

    /* The unsigned difference stays right when the tick counter wraps: from 4294967290 to 10 is 16
       ms. The wait gives up after about 10 seconds. */
    const u32 start = GetTickCount();
    while (__atomic_load_n(&g_frameSeen.count, __ATOMIC_ACQUIRE) == 0 &&
           GetTickCount() - start < 10000) {
        Sleep(10);
    }
    Check(__atomic_load_n(&g_frameSeen.count, __ATOMIC_ACQUIRE) > 0,
          "frame callback called (cdecl, FrameInfo by value)", g_frameSeen.count);
    /* If no frame came, the fields are still zero, so this check and the next two fail as well
       instead of stopping the run. */
    Check(g_frameSeen.cameraIndex == (CAMERA_INDEX & 0xFFFF),
          "frame callback gets the camera index's low 16 bits", (i32)g_frameSeen.cameraIndex);
    Check(g_frameSeen.width == WIDTH && g_frameSeen.height == HEIGHT && g_frameSeen.dataSet,
          "frame callback gets a 640 x 480 frame with pixels", (i32)g_frameSeen.width);
    Check(g_frameSeen.size == WIDTH * HEIGHT && g_frameSeen.bitsPerPixel == 8,
          "frame callback frame is Mono8", (i32)g_frameSeen.size);

    FrameInfo frame;
    /* Starts from zeros so that the values checked below must come from the plug-in. */
    memset(&frame, 0, sizeof(frame));
    result = slots->CaptureFrame(device, &frame);
    Check(result == 0, "slot 9 CaptureFrame", result);
    Check(frame.Width == WIDTH && frame.Height == HEIGHT && frame.Size == WIDTH * HEIGHT &&
              frame.BitsPerPixel == 8 && frame.Data != 0,
          "slot 9 CaptureFrame fills the record", (i32)frame.Size);
    /* The size test bounds the copy to the buffer. Copying while the capture still runs frees the
       conversion below from depending on how long the plug-in keeps the frame's memory. */
    if (frame.Data != 0 && frame.Size == sizeof(g_captured)) {
        memcpy(g_captured, frame.Data, sizeof(g_captured));
    }

    StreamStatistics statistics;
    memset(&statistics, 0, sizeof(statistics));
    /* A call that leaves the record untouched then prints -1, which differs from a stream that
       counted no images. */
    statistics.ImagesCount = -1;
    result = slots->GetStreamStatistics(device, &statistics);
    Check(result == 0 && statistics.ImagesCount > 0, "slot 12 GetStreamStatistics counts images",
          statistics.ImagesCount);
    /* Both doubles must agree and not be negative; the printed value is cut to a whole number
       because PrintNumber takes integers. */
    Check(statistics.FrameRateA >= 0.0 && statistics.FrameRateA == statistics.FrameRateB,
          "slot 12 frame rates are doubles at their offsets", (i32)statistics.FrameRateA);

    result = slots->GetBadImageCount(device);
    Check(result == 0, "slot 13 GetBadImageCount is 0 on a clean link", result);

    /* The capture stops before the callback is removed, the reverse of the order at the start. */
    Check(slots->StopCapture(device) == 0, "slot 2 StopCapture", 0);
    Check(slots->SetFrameCallback(device, 0, 0) == 0, "slot 14 SetFrameCallback off", 0);

    /* Mono8 to the 32-bit colour type (B, G, R, 0xFF): grey pixels. */
    FrameInfo source = frame;
    /* Keeps the captured frame's size and format but takes the pixels from the host's own copy. */
    source.Data = g_captured;
    FrameInfo destination;
    memset(&destination, 0, sizeof(destination));
    /* The host supplies the buffer and states the wanted depth; width and height start at 0, so
       the check below shows that the conversion filled them in. */
    destination.BitsPerPixel = 32;
    destination.Size = sizeof(g_converted);
    destination.Data = g_converted;
    result = slots->ConvertImage(device, &source, &destination, 0);
    Check(result == 0, "slot 58 ConvertImage Mono8 to 32 bits", result);
    Check(destination.Width == WIDTH && destination.Height == HEIGHT &&
              destination.Size == WIDTH * HEIGHT * 4 && destination.Data == g_converted,
          "slot 58 ConvertImage fills the destination record", (i32)destination.Size);
    int grey = 1;
    /* Samples 309 pixels instead of all 307200. The step is no multiple of the width, so the
       samples move across the columns: the second is row 1, column 357. */
    for (u32 i = 0; i < WIDTH * HEIGHT; i += 997) {
        const u8* pixel = g_converted + 4 * i;
        /* Compares the three colour bytes; the fourth byte is not looked at. */
        grey = grey && pixel[0] == g_captured[i] && pixel[1] == g_captured[i] &&
               pixel[2] == g_captured[i];
    }
    Check(grey, "slot 58 ConvertImage gives the grey of each pixel", 0);

    u8 port = 1;
    u8 hello[5] = {'h', 'e', 'l', 'l', 'o'};
    /* Zeroed so that a read that delivers nothing cannot pass for the echo. */
    u8 reply[5] = {0, 0, 0, 0, 0};
    result = slots->SerialWrite(device, &port, hello, sizeof(hello));
    Check(result == 0, "slot 32 SerialWrite to port 1", result);
    result = slots->SerialRead(device, &port, reply, sizeof(reply));
    Check(result == 0 && SameBytes(reply, hello, sizeof(hello)),
          "slot 33 SerialRead gives back the echo of port 1", result);

    /* Eight different values, so a swapped or shifted input shows. */
    u8 inputs[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    /* 9 is not among the values set, so an entry left unwritten also shows. */
    u8 readInputs[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    Check(slots->SetPlcInputs(device, inputs) == 0, "slot 37 SetPlcInputs", 0);
    result = slots->GetPlcInputs(device, readInputs);
    Check(result == 0 && SameBytes(inputs, readInputs, sizeof(inputs)),
          "slot 38 GetPlcInputs reads the eight inputs back", readInputs[0]);

    /* The four byte fields all differ, so a mix-up between them is noticed. The duration needs
       more than 16 bits: cut to 16 it would read 57920. */
    CounterConfig counter = {5, 16, 3, 19, 123456u};
    CounterConfig readCounter = {0, 0, 0, 0, 0};
    Check(slots->SetCounter(device, 2, &counter) == 0, "slot 41 SetCounter 2", 0);
    result = slots->GetCounter(device, 2, &readCounter);
    Check(result == 0 && readCounter.EventSource == 5 && readCounter.DecrementEventSource == 16 &&
              readCounter.ResetActivation == 3 && readCounter.ResetSource == 19 &&
              readCounter.Duration == 123456u,
          "slot 42 GetCounter reads counter 2 back", (i32)readCounter.Duration);

    TimerConfig timer = {1000, 20, 3, 1, 4}; /* Continuous, LevelLow */
    TimerConfig readTimer = {0, 0, 0, 0, 0};
    Check(slots->SetTimer(device, 0, &timer) == 0, "slot 46 SetTimer 0", 0);
    result = slots->SetTimer(device, 4, &timer);
    /* Checks for the exact code, so a refusal with another error fails too. */
    Check(result == 18, "slot 46 SetTimer 4 is refused with 18", result);
    result = slots->GetTimer(device, 0, &readTimer);
    /* The first three fields come back as set, but the trigger fields come back in other numbers
       (1 as 3, 4 as 5), so the record read is not equal to the one written. */
    Check(result == 0 && readTimer.DurationRaw == 1000 && readTimer.DelayRaw == 20 &&
              readTimer.GranularityFactor == 3 && readTimer.TriggerSource == 3 &&
              readTimer.TriggerActivation == 5,
          "slot 47 GetTimer reads timer 0 back (device entry values)", (i32)readTimer.DurationRaw);

    /* Both start with values other than those expected, so a call that writes neither fails. */
    float gamma = 0.0f;
    i32 enable = -1;
    /* The float and the int take 8 bytes; the float travels as 4 bytes because the slot's
       prototype prevents promotion to double. */
    before = StackPointer();
    result = slots->SetGamma(device, 0.45f, 1);
    after = StackPointer();
    Check(result == 0, "slot 52 SetGamma 0.45 on", result);
    Check(before == after, "slot 52 removes its float and int from the stack",
          (i32)(after - before));
    result = slots->GetGamma(device, &gamma, &enable);
    /* Exact comparison is intended: the value should pass through the plug-in as the same float.
       It is printed in hundredths. */
    Check(result == 0 && gamma == 0.45f && enable == 1, "slot 53 GetGamma reads the float back",
          (i32)(gamma * 100.0f));
}

/* The program's entry point. With no runtime to return to, it ends through ExitProcess on every
   path: 100 to 103 for a start that failed, otherwise the number of failed checks. */
void __stdcall HostMain(void) {
    char* words[4] = {0, 0, 0, 0};
    const int count = SplitCommandLine(words, 4);
    /* Three words are the program name, the MAC and the IP; the DLL name is optional. */
    if (count < 3) Abort("usage: abi-host.exe CAMERA-MAC CAMERA-IP [PLUGIN-DLL]", 100);
    const char* plugin = count > 3 ? words[3] : "ZYN_GEV.dll";

    HMODULE module = LoadLibraryA(plugin);
    if (module == 0) Abort("LoadLibraryA of the plug-in", 101);
    ZynLoadFunction load = (ZynLoadFunction)(void*)GetProcAddress(module, "ZYN_Load");
    ZynUnLoadFunction unload = (ZynUnLoadFunction)(void*)GetProcAddress(module, "ZYN_UnLoad");
    Check(load != 0, "GetProcAddress finds ZYN_Load undecorated", 0);
    Check(unload != 0, "GetProcAddress finds ZYN_UnLoad undecorated", 0);
    /* Tested after both checks, so the output names each export that is absent. */
    if (load == 0 || unload == 0) ExitProcess(102);

    /* The fields are filled by offset, not by argument order: the IP is the second argument but
       lies before the MAC in the record. */
    PutText(&g_openInfo, OPEN_INFO_CAMERA_IP, words[2]);
    PutText(&g_openInfo, OPEN_INFO_CAMERA_MAC, words[1]);
    PutText(&g_openInfo, OPEN_INFO_ADAPTER_MAC, "00:0c:29:aa:bb:cc");
    PutText(&g_openInfo, OPEN_INFO_ADAPTER_IP, "169.254.10.100");
    /* The remaining words stay 0, as the record is static. */
    g_openParam.Words[2] = 1440;

    ZynDevice* device = load(1, CAMERA_INDEX, g_openInfo, g_openParam);
    Check(device != 0, "ZYN_Load creates a device on the virtual camera", 0);
    if (device == 0) ExitProcess(103);

    RunSlots(device);

    /* Must come before FreeLibrary, since the device's function table and code lie inside the DLL. */
    unload(device);
    /* Reaching this line is the check: a crash or hang in the unload would keep it from being
       printed. */
    Check(1, "ZYN_UnLoad returned", 0);
    Check(FreeLibrary(module) != 0, "FreeLibrary of the plug-in", 0);

    Print(g_failures == 0 ? "abi-host: all checks passed\r\n" : "abi-host: checks failed\r\n");
    /* At most 40 checks run, so the count cannot reach the codes from 100 up. */
    ExitProcess((u32)g_failures);
}
