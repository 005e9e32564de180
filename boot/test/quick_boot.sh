#!/bin/sh
# Boots IMAGE with QEMU's own loader on MACHINE and passes when the quick kernel's
# report contains EXPECTED.   quick_boot.sh IMAGE MACHINE CPU EXPECTED
image=$1 machine=$2 cpu=$3 expected=$4
output=$(timeout 60 qemu-system-arm -M "$machine" -cpu "$cpu" -m 256 -nographic \
  -monitor none -nic none -semihosting-config enable=on,target=native -kernel "$image" 2>&1)
status=$?
printf '%s\n' "$output"
if [ $status -ne 0 ]; then
  echo "quick_boot: qemu ended with status $status"
  exit 1
fi
case $output in
  *"$expected"*) exit 0 ;;
esac
echo "quick_boot: expected '$expected'"
exit 1
