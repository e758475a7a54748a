// A stand-in for a system wiringPi, so that relay-demo can be built and
// tested the way it is built on a Pi that has one: wiringPi's four calls,
// with no GPIO behind them. Its set-up says so on standard error, which shows
// a test that the program reached this library and not the project's own.

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <wiringPi.h>

extern "C" int wiringPiSetup(void)
{
    std::fputs("wiringPi stand-in: set up\n", stderr);
    return 0;
}

extern "C" void pinMode(int /*pin*/, int /*mode*/) {}

extern "C" void digitalWrite(int /*pin*/, int /*value*/) {}

extern "C" void delay(unsigned int howLong)
{
    timespec left{static_cast<time_t>(howLong / 1000),
                  static_cast<long>(howLong % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
