/*
 * Preloaded into relay-demo in the emulated Pi: of the calls that drive a
 * requested GPIO line (set values, set config; uAPI v1 for libgpiod 1.6 and
 * v2 for libgpiod 2), lets the first IOCTL_FAULT_AFTER through, fails the
 * next IOCTL_FAULT_COUNT with EIO, as a GPIO chip that goes away mid-cycle
 * would, and lets the rest through again, as when it comes back.
 */
/* For RTLD_NEXT. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/gpio.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>

typedef int (*ioctl_function)(int, unsigned long, ...);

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

static long number_from_environment(const char *name)
{
    const char *value = getenv(name);

    return value ? strtol(value, NULL, 10) : 0;
}

/* Calls the C library's function NAME unless this call is one to fail. */
static int faulty_ioctl(const char *name, ioctl_function *real, int fd, unsigned long request,
                        void *arg)
{
    if (!*real) {
        *(void **)real = dlsym(RTLD_NEXT, name); /* as POSIX shows it: ISO C has no such cast */
    }
    if (drives_line(request)) {
        static long calls;
        long after = number_from_environment("IOCTL_FAULT_AFTER");
        long call = calls++;

        if (call >= after && call < after + number_from_environment("IOCTL_FAULT_COUNT")) {
            errno = EIO;
            return -1;
        }
    }
    return (*real)(fd, request, arg);
}

/* Defines the C library's variadic function NAME as faulty_ioctl. */
#define FAULTY_IOCTL(NAME)                                                                         \
    int NAME(int fd, unsigned long request, ...)                                                   \
    {                                                                                              \
        static ioctl_function real;                                                                \
        va_list args;                                                                              \
        void *arg;                                                                                 \
                                                                                                   \
        va_start(args, request);                                                                   \
        arg = va_arg(args, void *);                                                                \
        va_end(args);                                                                              \
        return faulty_ioctl(#NAME, &real, fd, request, arg);                                       \
    }

FAULTY_IOCTL(ioctl)
/* What 32-bit programs built with a 64-bit time_t (Debian 13's armhf) call instead. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's name
int __ioctl_time64(int fd, unsigned long request, ...);
FAULTY_IOCTL(__ioctl_time64)
