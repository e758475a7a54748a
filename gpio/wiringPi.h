// The GPIO calls relay-demo makes, with wiringPi's names and signatures, for
// machines that have no wiringPi. Pin numbers are wiringPi's own numbering.
#ifndef RELAY_DEMO_GPIO_WIRINGPI_H
#define RELAY_DEMO_GPIO_WIRINGPI_H

#ifdef __cplusplus
extern "C" {
#endif

// Returns 0 when the GPIO can be used, -1 when it cannot (a message on
// standard error says why).
int wiringPiSetup(void);

// Mode 1 makes `pin` an output; other modes and pins are ignored.
void pinMode(int pin, int mode);

// Value 0 drives an output pin low, any other value high.
void digitalWrite(int pin, int value);

// Blocks for `howLong` milliseconds on the monotonic clock, signals or not.
void delay(unsigned int howLong);

#ifdef __cplusplus
}
#endif

#endif
