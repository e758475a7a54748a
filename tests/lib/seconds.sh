# shellcheck shell=sh
# Time for the test scripts and the guests (sourced; plain sh, as the guest
# root's /bin/sh runs it).

# seconds MS: MS milliseconds in seconds, as sleep and timeout take them.
seconds() {
    printf '%d.%03d\n' $(($1 / 1000)) $(($1 % 1000))
}

# hold: keeps what the guest's last step left for HOLD_SAMPLES periods of
# SAMPLE_MS (emulated-pi.env, sourced first) before its next step, so that the
# host's samples see it, however fast or slow the machine.
hold() {
    sleep "$(seconds $((HOLD_SAMPLES * SAMPLE_MS)))"
}

# await SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds, for
# SECONDS at most: where a guest waits for what it can see.
await() {
    await_tries=$(($1 * 20))
    shift
    until "$@" || [ "$await_tries" = 0 ]; do
        sleep 0.05
        await_tries=$((await_tries - 1))
    done
}
