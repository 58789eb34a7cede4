# wine-env.sh — the Wine environment of every run the project makes: sourced by the scripts, and
# read line by line by cmake/WineTest.cmake for the tests and benchmarks. Keep it to plain
# `export NAME=value` and `NAME=value` lines (no quotes, no expansions), which both sides read alike.

# No debug channels; no Mono or Gecko installation prompts.
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
# The fixed time zone of the test runs (UTC+2, no daylight time): tests and benchmarks get it as TZ.
QV_TEST_TZ=Etc/GMT-2
