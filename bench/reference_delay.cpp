// The pause made the way wiringPi makes it, for the benchmark to hold the GPIO
// layer's delay against: one relative nanosleep, and whatever is left of it
// when a signal handler interrupts it is thrown away. The benchmark preloads
// it behind the recorder, in front of the GPIO layer.

#include <ctime>

#include <wiringPi.h>

extern "C" void delay(unsigned int howLong)
{
    const timespec pause{static_cast<time_t>(howLong / 1000U),
                         static_cast<long>(howLong % 1000U) * 1000000L};
    nanosleep(&pause, nullptr);
}
