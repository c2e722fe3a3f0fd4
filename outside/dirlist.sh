#!/bin/sh
# Prints a DOS DIR-style listing of the current directory, CR LF line ends.
# Only regular files with an 8.3 name are listed: DOS would see no others.
set -eu

printf ' Volume in drive C is CATALOG\r\n Directory of C:\\\r\n\r\n'
count=0
for f in *; do
    [ -f "$f" ] || continue
    case $f in
        *[!A-Za-z0-9_.~!#%\&@^\(\)\{\}-]* | *.*.* | .*) continue ;;
    esac
    case $f in
        *.*) base=${f%.*} ext=${f#*.} ;;
        *) base=$f ext= ;;
    esac
    [ ${#base} -ge 1 ] && [ ${#base} -le 8 ] && [ ${#ext} -le 3 ] || continue
    size=$(wc -c <"$f")
    read -r day hour minute half <<STAMP
$(LC_ALL=C date -r "$f" '+%m-%d-%y %I %M %p')
STAMP
    hour=${hour#0} ampm=a
    [ "$half" = PM ] && ampm=p
    printf '%-8s %-3s%10d %s  %2s:%s%s\r\n' \
        "$(echo "$base" | tr a-z A-Z)" "$(echo "$ext" | tr a-z A-Z)" $((size)) "$day" "$hour" "$minute" "$ampm"
    count=$((count + 1))
done
free=$(df -Pk . | awk 'NR == 2 { printf "%.0f", $4 * 1024 }')
printf '%9d File(s) %9s bytes free\r\n' "$count" "$free"
