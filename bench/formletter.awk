# The merge file that formletter writes in the quote/comma form, made by gawk from the same
# list: the yardstick of the formletter benchmark. It reads the 240-byte mail records with
# FIELDWIDTHS and writes the same bytes as formletter for the same fields: trailing blanks
# removed, double quotes turned into apostrophes, the ZIP code's hyphen, the dates and numbers
# in the suite's forms, the parsed name, the user fields of the list's .um file.
#
#   LC_ALL=C gawk -b -f bench/formletter.awk -v slots=ABCDEFGHIJKLMNOP01234 \
#     -v order=record|reverse|sorted -v code=A -v datefmt=2 -v salutation=Friend \
#     -v um=LIST.um -v srt=LIST.srt -v ufields="C12 D4 N4 C8 D6" LIST.m >merge.txt
#
# order: the walk (sorted goes through srt, a file of 4-byte record numbers); code: when
# set, only records with that select code; ufields: the user fields' types and widths.
# Deleted records are left out, as formletter leaves them out.
BEGIN {
  for (i = 0; i < 256; i++) ord[sprintf("%c", i)] = i
  FIELDWIDTHS = "1 30 20 20 30 30 16 2 9 10 17 4 4 4 15 4 24"
  RS = "[\001-\377\n\000]{240}"  # fixed-length records: each one is the separator (RT)
  if (order == "") order = "record"
  if (datefmt == "") datefmt = "1"
  split("Saturday Sunday Monday Tuesday Wednesday Thursday Friday", longDay, " ")
  split("Sat Sun Mon Tue Wed Thu Fri", shortDay, " ")
  split("January February March April May June July August September October November December",
        longMonth, " ")
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", shortMonth, " ")
  split("0 31 59 90 120 151 181 212 243 273 304 334", daysBefore, " ")
  split("SR JR Sr. Jr. Sr Jr 3D OD RN III DDS II CPA PHD Phd DO PR OSB MD DVM", s, " ")
  for (i in s) suffix[s[i]] = 1
  titleCount = split("MR MS MRS REV DR Mr Ms Mrs Rev Dr MR. MS. MRS. REV. DR. Mr. Ms. Mrs. Rev. Dr.",
                     title, " ")
  nfields = split(ufields, uf, " ")
  ulength = 0
  for (k = 1; k <= nfields; k++) {
    utype[k - 1] = substr(uf[k], 1, 1)
    uwidth[k - 1] = substr(uf[k], 2) + 0
    uoffset[k - 1] = ulength + 1
    ulength += uwidth[k - 1]
  }
  nslots = length(slots)
  for (i = 1; i <= nslots; i++) slot[i] = substr(slots, i, 1)
  if (um != "" && ulength > 0) {
    save = RS
    RS = "[\001-\377\n\000]{" ulength "}"
    n = 0
    while ((getline < um) > 0) user[++n] = RT
    close(um)
    RS = save
  }
  if (order == "sorted") {
    save = RS
    RS = "[\001-\377\n\000]{4}"
    sortedCount = 0
    while ((getline < srt) > 0) walk[++sortedCount] = mbf(RT)
    close(srt)
    RS = save
  }
}

function mbf(b, e, b2, m, v) {
  e = ord[substr(b, 4, 1)]
  if (e == 0) return 0
  b2 = ord[substr(b, 3, 1)]
  m = (b2 % 128) * 65536 + ord[substr(b, 2, 1)] * 256 + ord[substr(b, 1, 1)]
  v = (1 + m / 8388608) * 2 ^ (e - 129)
  return b2 >= 128 ? -v : v
}

function clean(t) {
  sub(/ +$/, "", t)
  if (index(t, "\"")) gsub(/"/, "'", t)
  return t
}

function zeros(n, z) {
  z = ""
  while (n-- > 0) z = z "0"
  return z
}

# The standard decimal form: a blank or a minus, at most 7 significant digits.
function standard(v, t, e, digits, exponent, count, r, whole) {
  if (v == 0) return " 0"
  t = sprintf("%.6e", v)
  e = index(t, "e")
  digits = substr(t, 1, e - 1)
  gsub(/[^0-9]/, "", digits)
  sub(/0+$/, "", digits)
  if (digits == "") digits = "0"
  exponent = substr(t, e + 1) + 0
  count = length(digits)
  r = substr(t, 1, 1) == "-" ? "-" : " "
  if (exponent >= 0 && exponent < 7) {
    whole = exponent + 1
    if (count <= whole) return r digits zeros(whole - count)
    return r substr(digits, 1, whole) "." substr(digits, whole + 1)
  }
  if (exponent < 0 && -exponent - 1 + count <= 7) return r "." zeros(-exponent - 1) digits
  r = r substr(digits, 1, 1)
  if (count > 1) r = r "." substr(digits, 2)
  return r sprintf("E%s%02d", exponent < 0 ? "-" : "+", exponent < 0 ? -exponent : exponent)
}

function number(v, t, s, p) {
  t = standard(v)
  s = substr(t, 1, 1) == " " ? substr(t, 2) : t
  if (index(t, "E")) return t
  p = index(t, ".")
  if (p == 0) return s ".00"
  if (p + 1 == length(t)) return s "0"
  return t
}

function weekday(y, month, day, days, leap, w) {
  if (month < 1 || month > 12) return -1
  if (y <= 10) y += 100
  days = (y - 11) * 365
  for (leap = 12; leap <= 108 && leap < y; leap += 4) days++
  days += daysBefore[month]
  if (month >= 3 && y >= 12 && y <= 108 && y % 4 == 0) days++
  days += day
  w = days % 7
  return w < 0 ? w + 7 : w
}

function date(v, d, t, mm, dd, yy, month, year, full, wd, rest) {
  if (!(v >= 0 && v <= 999999) || int(v) != v) t = "00/00/00"
  else {
    d = sprintf("%06d", v)
    t = substr(d, 3, 2) "/" substr(d, 5, 2) "/" substr(d, 1, 2)
  }
  mm = substr(t, 1, 2)
  dd = substr(t, 4, 2)
  yy = substr(t, 7, 2)
  month = mm + 0
  year = yy + 0
  full = (year < 11 ? "20" : "19") yy
  rest = dd ", " full
  if (datefmt == "1") return t
  if (datefmt == "8") return mm dd
  if (datefmt == "9") return mm yy
  if (datefmt == "0") return full
  if (datefmt == "6") return longMonth[month] " " full
  if (datefmt == "7") return longMonth[month] " " rest
  if (datefmt == "5") return shortMonth[month] " " rest
  wd = weekday(year, month, dd + 0) + 1
  if (datefmt == "2") return longDay[wd] " " shortMonth[month] " " rest
  if (datefmt == "3") return shortDay[wd] " " shortMonth[month] " " rest
  if (datefmt == "4") return shortDay[wd] " " longMonth[month] " " rest
  return t
}

# The parsed name: title, first, middle initial, last, suffix and salutation.
function name(first, last, w, i, c, word, split_, pt, pf, pm, pl, ps, sal, n, k, tl) {
  w = clean(first) " " clean(last)
  sub(/ +$/, "", w)
  pt = pf = pm = pl = ps = ""
  if (w != "") {
    sub(/^ +/, "", w)
    split_ = 0
    for (i = length(w); i >= 1; i--) {
      c = substr(w, i, 1)
      if (c != " " && c != "*") continue
      word = substr(w, i + 1)
      if (word in suffix) {
        ps = word
        w = substr(w, 1, i - 1)
      } else {
        pf = substr(w, 1, i - 1)
        pl = word
        split_ = 1
        break
      }
    }
    if (!split_) pf = w
    for (k = 1; k <= titleCount; k++) {
      tl = length(title[k]) + 1
      if (substr(pf, 1, tl) == title[k] " ") {
        pt = title[k]
        pf = substr(pf, tl + 1)
        break
      }
    }
  }
  n = length(pf)
  if (n > 2) {
    if (substr(pf, n - 1, 1) == " ") {
      pm = substr(pf, n, 1)
      pf = substr(pf, 1, n - 2)
    } else if (substr(pf, n - 2, 1) == " " && substr(pf, n, 1) == ".") {
      pm = substr(pf, n - 1, 1)
      pf = substr(pf, 1, n - 3)
    }
  }
  if (pt != "" && pl != "") sal = pt " " pl
  else if (pf != "" && pl != "") sal = pf " " pl
  else if (pf != "") sal = pf
  else sal = salutation
  return pt "\",\"" pf "\",\"" pm "\",\"" pl "\",\"" ps "\",\"" sal
}

function zip(z, addOn) {
  if (z ~ /^[0-9 ]+$/ && substr(z, 6) !~ /^ *$/) return substr(z, 1, 5) "-" substr(z, 6)
  return z
}

function userField(k, unum, u, b, t) {
  if (!(k in utype)) return ""
  if (ord[substr($13, 4, 1)] == 0) return "\"\""  # no user record
  t = utype[k]
  unum = mbf($13)
  unum = int(unum + 0.5)
  if (!(unum in user)) return "\"\""
  u = user[unum]
  b = substr(u, uoffset[k], uwidth[k])
  if (t == "C") return "\"" clean(b) "\""
  if (t == "D") return "\"" clean(date(mbf(b))) "\""
  return "\"" number(mbf(b)) "\""
}

# One line of the merge file for the record in $0, numbered `n`.
function emit(n, i, c, line, v, parts) {
  if ($1 == "D") return
  if (code != "" && index(clean($10), code) == 0) return
  line = ""
  for (i = 1; i <= nslots; i++) {
    c = slot[i]
    if (c == "A") v = "\"" clean($2) "\""
    else if (c == "B") {
      if (($3 $4) ~ /^ +$/) v = "\"" salutation "\""
      else v = "\"" clean($3) "\""
    } else if (c == "C") v = "\"" clean($4) "\""
    else if (c == "D") v = "\"" clean($5) "\""
    else if (c == "E") v = "\"" clean($6) "\""
    else if (c == "F") v = "\"" clean($7) "\""
    else if (c == "G") v = "\"" clean($8) "\""
    else if (c == "H") v = "\"" clean(zip($9)) "\""
    else if (c == "I") v = "\"" clean($10) "\""
    else if (c == "J") v = "\"" clean($11) "\""
    else if (c == "K") {
      if (ord[substr($12, 4, 1)] == 0) v = "\"\""
      else v = "\"" clean(date(mbf($12))) "\""
    } else if (c == "L") v = "\"" number(mbf($14)) "\""
    else if (c == "M") v = "\"" clean($15) "\""
    else if (c == "N") v = "\"" clean($16) "\""
    else if (c == "O") v = "\"" n "\""
    else if (c == "P") v = "\"" name($3, $4) "\""
    else v = userField(c + 0)
    if (v == "") continue
    line = line (line == "" ? "" : ",") v
  }
  if (line != "") printf "%s\r\n", line
}

{
  $0 = RT  # the record: FIELDWIDTHS splits it ($1 status ... $17 index words)
  count++
  if (order == "record") emit(count)
  else mail[count] = $0
}

END {
  if (order == "reverse") {
    for (n = count; n >= 1; n--) {
      $0 = mail[n]
      emit(n)
    }
  } else if (order == "sorted") {
    for (p = 1; p <= sortedCount; p++) {
      n = int(walk[p] + 0.5)
      if (n < 1 || n > count) continue
      $0 = mail[n]
      emit(n)
    }
  }
}
