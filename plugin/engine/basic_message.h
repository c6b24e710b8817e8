// Posture monitor: a thread that re-reads the platform's posture node every
// 10 seconds, and getters for the posture name and whether it changed.
#ifndef WWANSAR_ENGINE_BASIC_MESSAGE_H
#define WWANSAR_ENGINE_BASIC_MESSAGE_H

#include <cstddef>

#include "sar_export.h"

constexpr std::size_t DEVICE_MODE_SIZE = 16;
// The longest posture name, "Lowest Power", and its terminator.
constexpr std::size_t DEVICE_MODE_NAME_SIZE = 13;

// Text of the last poll, descriptor of the last open, change flag. The
// thread publishes them under a lock of its own; read them through the
// getters, which take that lock.
SAR_EXPORT extern char device_mode[DEVICE_MODE_SIZE];
SAR_EXPORT extern int device_mode_fd;
SAR_EXPORT extern bool device_mode_change_flag;

SAR_EXPORT int open_file_node();
SAR_EXPORT void* read_device_mode(void* arg);
SAR_EXPORT int create_device_mode_pthread();
// Writes the posture name for the first character of device_mode; `mode`
// holds at least DEVICE_MODE_NAME_SIZE bytes.
SAR_EXPORT void get_device_mode(char* mode);
SAR_EXPORT bool get_device_mode_change();

// Pure parts.
const char* posture_name(char first);

// One poll of the node at `path`: read at most 15 bytes, publish the text
// and the change flag against `previous` (16 bytes, updated).
void poll_device_mode(const char* path, char* previous);

#endif  // WWANSAR_ENGINE_BASIC_MESSAGE_H
