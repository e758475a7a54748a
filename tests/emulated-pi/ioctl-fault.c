/*
 * Preloaded into relay-demo in the emulated Pi: of the calls that drive a
 * requested GPIO line (set values, set config; uAPI v1 for libgpiod 1.6 and
 * v2 for libgpiod 2), lets the first IOCTL_FAULT_AFTER through, fails the
 * next IOCTL_FAULT_COUNT with EIO, as a GPIO chip that goes away mid-cycle
 * would, and lets the rest through again, as when it comes back.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/gpio.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>

static int drives_line(unsigned long request)
{
    switch (request) {
    case GPIOHANDLE_SET_LINE_VALUES_IOCTL:
    case GPIOHANDLE_SET_CONFIG_IOCTL:
    case GPIO_V2_LINE_SET_VALUES_IOCTL:
    case GPIO_V2_LINE_SET_CONFIG_IOCTL:
        return 1;
    default:
        return 0;
    }
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    va_list args;
    void *arg;

    va_start(args, request);
    arg = va_arg(args, void *);
    va_end(args);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    if (drives_line(request)) {
        static long calls;
        long after = atol(getenv("IOCTL_FAULT_AFTER"));
        long call = calls++;

        if (call >= after && call < after + atol(getenv("IOCTL_FAULT_COUNT"))) {
            errno = EIO;
            return -1;
        }
    }
    return real_ioctl(fd, request, arg);
}
