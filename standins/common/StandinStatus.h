#pragma once
// Statuses the stand-ins answer with on their own (a control file can inject any other value).
#include <cstdint>

namespace standin {

enum Status : std::int32_t {
    kStatusOk = 0,
    kStatusInvalidArgument = 1,   // null pointer, wrong record size or version, unknown command
    kStatusNotFound = 2,          // no such setting
    kStatusWrongType = 3,         // the stored value has another type
    kStatusUnknownHandle = 4,     // not a live context / core handle
    kStatusStoreUnavailable = 5,  // the settings file cannot be read, parsed or written
    kStatusBadJson = 6,           // a command text is not the expected JSON
    kStatusUnknownBlock = 7,      // QVKP_FreeMemory of something not handed out (or freed twice)
    kStatusWouldDeadlock = 8,     // a context closed from one of its own callback threads
    kStatusInternal = 9,          // an unexpected failure inside the stand-in (e.g. out of memory)
};

}  // namespace standin
