/*
 * The emulated-Pi harness's own self-test guest program (armhf).
 *
 * Finds the GPIO line named GPIO26 on any /dev/gpiochip*, drives it as an
 * output high for 1 s, then low for 1 s, through the kernel's GPIO
 * character-device uAPI v2. selftest.sh checks that the emulated GPIO block
 * saw exactly that.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const char line_name[] = "GPIO26";

/* Returns an open chip fd and sets *offset, or -1 when no chip has the line. */
static int find_line(unsigned *offset, char *chip_label, size_t label_size)
{
    DIR *dev = opendir("/dev");
    struct dirent *e;

    if (!dev)
        return -1;
    while ((e = readdir(dev))) {
        char path[300];
        struct gpiochip_info chip;
        int fd;

        if (strncmp(e->d_name, "gpiochip", 8) != 0)
            continue;
        snprintf(path, sizeof path, "/dev/%s", e->d_name);
        fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &chip) == 0) {
            for (unsigned i = 0; i < chip.lines; i++) {
                struct gpio_v2_line_info info = {.offset = i};

                if (ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 &&
                    strcmp(info.name, line_name) == 0) {
                    *offset = i;
                    snprintf(chip_label, label_size, "%s %s (%u lines)", path, chip.label,
                             chip.lines);
                    closedir(dev);
                    return fd;
                }
            }
        }
        close(fd);
    }
    closedir(dev);
    return -1;
}

static int set_and_check(int line_fd, int value)
{
    struct gpio_v2_line_values v = {.mask = 1, .bits = (unsigned)value};

    if (ioctl(line_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &v) < 0) {
        perror("selftest: set values");
        return -1;
    }
    v.bits = 0;
    if (ioctl(line_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) < 0) {
        perror("selftest: get values");
        return -1;
    }
    printf("selftest: %s set %d, reads back %d\n", line_name, value, (int)(v.bits & 1));
    fflush(stdout);
    return (int)(v.bits & 1) == value ? 0 : -1;
}

int main(void)
{
    struct gpio_v2_line_request req = {.num_lines = 1};
    char chip[400];
    unsigned offset;
    int chip_fd = find_line(&offset, chip, sizeof chip);

    if (chip_fd < 0) {
        fprintf(stderr, "selftest: no GPIO line named %s\n", line_name);
        return 1;
    }
    printf("selftest: %s is line %u of %s\n", line_name, offset, chip);

    req.offsets[0] = offset;
    strcpy(req.consumer, "emulated-pi-selftest");
    req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    /* Start low so the high phase below is a real change on the pin. */
    req.config.num_attrs = 1;
    req.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    req.config.attrs[0].mask = 1;
    req.config.attrs[0].attr.values = 0;
    if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &req) < 0) {
        fprintf(stderr, "selftest: request %s: %s\n", line_name, strerror(errno));
        return 1;
    }
    close(chip_fd);

    if (set_and_check(req.fd, 1) < 0)
        return 1;
    sleep(1);
    if (set_and_check(req.fd, 0) < 0)
        return 1;
    sleep(1);
    close(req.fd);
    puts("selftest: done");
    return 0;
}
