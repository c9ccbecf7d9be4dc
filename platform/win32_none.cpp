// Windows provides every call of platform/platform.h itself.
