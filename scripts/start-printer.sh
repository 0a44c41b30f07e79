#!/bin/sh
# Makes sure a CUPS server runs with a PDF printer as the default destination, for the
# print tests. Safe to run again: it only starts or adds what is missing.
# Usage: scripts/start-printer.sh   (as root, or with sudo available)
set -eu
QUEUE="${VORNEX_PRINT_QUEUE:-VornexPDF}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

scheduler_up() { lpstat -r 2>/dev/null | grep -q "is running"; }

if ! scheduler_up; then
  $SUDO mkdir -p /run/cups /var/spool/cups-pdf
  # Without systemd nothing else starts it; cupsd detaches on its own.
  $SUDO cupsd
  tries=0
  until scheduler_up; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "start-printer: cupsd did not come up" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

if ! lpstat -p "$QUEUE" >/dev/null 2>&1; then
  model=$(lpinfo -m 2>/dev/null | awk '/CUPS-PDF_opt\.ppd/ { print $1; exit }')
  if [ -z "$model" ]; then model=$(lpinfo -m 2>/dev/null | awk '/CUPS-PDF/ { print $1; exit }'); fi
  if [ -z "$model" ]; then
    echo "start-printer: no CUPS-PDF model; is printer-driver-cups-pdf installed?" >&2
    exit 1
  fi
  $SUDO lpadmin -p "$QUEUE" -E -v cups-pdf:/ -m "$model"
fi
$SUDO cupsenable "$QUEUE"
$SUDO cupsaccept "$QUEUE"
$SUDO lpadmin -d "$QUEUE"
lpstat -d
