# The CSV that `brightpost export` writes, made by gawk from the same list: the yardstick
# of the export benchmark. Each 240-byte mail record is split with FIELDWIDTHS; text is
# trimmed and decoded from CP437 to UTF-8 through a table of the 256 characters (one a
# line, in the file named by cp437), quoted where it holds a comma or a quote; the ZIP
# code gets its hyphen, dates become YYYY-MM-DD (00-10 are 2000-2010), numbers are
# written as numbers; the user fields come from the list's .um file. Deleted records are
# left out.
#
#   LC_ALL=C gawk -b -f bench/export.awk -v cp437=cp437.txt -v um=LIST.um \
#     -v ufields="member_type:C12 joined:D4 donation:N4 region:C8 renewal:D6" LIST.m >out.csv
BEGIN {
  for (i = 0; i < 256; i++) ord[sprintf("%c", i)] = i
  n = 0
  while ((getline line < cp437) > 0) utf8[sprintf("%c", n++)] = line
  close(cp437)
  BINMODE = 3
  RS = "^$"
  nu = split(ufields, fielddef, " ")
  ulen = 0
  header = "status,company,first,last,address1,address2,city,state,zip,codes,phone,date,userrec,number,dataline,route,index1,index2,index3,index4,index5,index6"
  for (k = 1; k <= nu; k++) {
    split(fielddef[k], part, ":")
    header = header "," part[1]
    utype[k] = substr(part[2], 1, 1)
    uwidth[k] = substr(part[2], 2) + 0
    uoffset[k] = ulen + 1
    ulen += uwidth[k]
  }
  if (um != "") { getline userData < um; close(um) }
  printf "%s\r\n", header
}

function mbf(s,    e, m, v) {
  e = ord[substr(s, 4, 1)]
  if (e == 0) return 0
  m = (ord[substr(s, 3, 1)] % 128) * 65536 + ord[substr(s, 2, 1)] * 256 + ord[substr(s, 1, 1)]
  v = (1 + m / 8388608) * 2 ^ (e - 129)
  return ord[substr(s, 3, 1)] >= 128 ? -v : v
}

function number(s,    v) {
  v = mbf(s)
  return v == int(v) ? sprintf("%d", v) : sprintf("%.7g", v)
}

function date(s,    v, yy) {
  v = mbf(s)
  if (v == 0) return ""
  yy = int(v / 10000)
  return sprintf("%04d-%02d-%02d", yy < 11 ? 2000 + yy : 1900 + yy, int(v / 100) % 100, v % 100)
}

function text(s,    i, out) {
  sub(/ +$/, "", s)
  if (s ~ /[\x00-\x1f\x7f-\xff]/) {
    out = ""
    for (i = 1; i <= length(s); i++) out = out utf8[substr(s, i, 1)]
    s = out
  }
  if (s ~ /[,"]/) { gsub(/"/, "\"\"", s); s = "\"" s "\"" }
  return s
}

{
  data = $0
  count = int(length(data) / 240)
  FIELDWIDTHS = "1 30 20 20 30 30 16 2 9 10 17 4 4 4 15 4 4 4 4 4 4 4"
  for (r = 0; r < count; r++) {
    $0 = substr(data, r * 240 + 1, 240)
    if ($1 == "D") continue
    zip = $9
    zip = zip ~ /^[0-9]{9}$/ ? substr(zip, 1, 5) "-" substr(zip, 6) : text(zip)
    line = text($1) "," text($2) "," text($3) "," text($4) "," text($5) "," text($6) "," \
           text($7) "," text($8) "," zip "," text($10) "," text($11) "," date($12) "," \
           number($13) "," number($14) "," text($15) "," text($16) "," number($17) "," \
           number($18) "," number($19) "," number($20) "," number($21) "," number($22)
    p = int(mbf($13))
    for (k = 1; k <= nu; k++) {
      if (p < 1 || p * ulen > length(userData)) { line = line ","; continue }
      f = substr(userData, (p - 1) * ulen + uoffset[k], uwidth[k])
      line = line "," (utype[k] == "C" ? text(f) : utype[k] == "D" ? date(f) : number(f))
    }
    printf "%s\r\n", line
  }
}
