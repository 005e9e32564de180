#!/bin/sh
# Boots IMAGE on MACHINE and passes when the quick kernel's report contains EXPECTED.
#   quick_boot.sh IMAGE MACHINE CPU EXPECTED                 QEMU's loader enters the image
#   quick_boot.sh IMAGE MACHINE CPU EXPECTED SHIM NM         the shim enters it at
#                                                            uefi_handover_entry
image=$1 machine=$2 cpu=$3 expected=$4 shim=$5 nm=$6
image_address=0x40200000
entry_cell=0x40100000
if [ -n "$shim" ]; then
  offset=$("$nm" "$image.elf" | awk '$3 == "uefi_handover_entry" { print $1 }')
  entry=$(printf '0x%x' $((image_address + 0x$offset)))
  set -- -kernel "$shim" -device "loader,file=$image,addr=$image_address,force-raw=on" \
         -device "loader,addr=$entry_cell,data=$entry,data-len=4"
else
  set -- -kernel "$image"
fi
output=$(timeout 60 qemu-system-arm -M "$machine" -cpu "$cpu" -m 256 -nographic \
  -monitor none -nic none -semihosting-config enable=on,target=native "$@" 2>&1)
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
