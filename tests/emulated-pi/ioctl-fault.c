/*
 * Preloaded into relay-demo in the emulated Pi: lets the first
 * IOCTL_FAULT_AFTER calls that drive a requested GPIO line (set values, set
 * config; uAPI v1 for libgpiod 1.6 and v2 for libgpiod 2) through, and fails
 * every later one with EIO, as a GPIO chip that goes away mid-cycle would.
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
	static long passed;
	va_list args;
	void *arg;

	va_start(args, request);
	arg = va_arg(args, void *);
	va_end(args);
	if (!real_ioctl)
		real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
	if (drives_line(request)) {
		const char *after = getenv("IOCTL_FAULT_AFTER");

		if (passed >= (after ? atol(after) : 0)) {
			errno = EIO;
			return -1;
		}
		passed++;
	}
	return real_ioctl(fd, request, arg);
}
