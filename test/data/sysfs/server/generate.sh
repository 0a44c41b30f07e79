#!/bin/sh
# Writes the repetitive part of this tree: 64 CPUs of one package, 32 cores with two threads
# each, acpi-cpufreq at 3.4 GHz with every eighth CPU at 2.2 GHz, and CPU 63 offline.
set -eu
cd "$(dirname "$0")"
cpu=0
while [ $cpu -lt 63 ]; do
  dir=devices/system/cpu/cpu$cpu
  mkdir -p $dir/cpufreq $dir/topology
  if [ $((cpu % 8)) -eq 7 ]; then echo 2200000; else echo 3400000; fi > $dir/cpufreq/scaling_cur_freq
  echo $((cpu % 32)) > $dir/topology/core_id
  echo 0 > $dir/topology/physical_package_id
  cpu=$((cpu + 1))
done
mkdir -p devices/system/cpu/cpu63
echo 0 > devices/system/cpu/cpu63/online
