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
# Deleted records are left out, as formletter leaves them out. Each file is read whole (RS
# matches nothing) and cut into records with substr; dates and numbers are formatted once
# for each stored value and looked up after that.
BEGIN {
  for (i = 0; i < 256; i++) ord[sprintf("%c", i)] = i
  FIELDWIDTHS = "1 30 20 20 30 30 16 2 9 10 17 4 4 4 15 4 24"
  RS = "^$"  # the whole file is one record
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
  split("MR MS MRS REV DR Mr Ms Mrs Rev Dr MR. MS. MRS. REV. DR. Mr. Ms. Mrs. Rev. Dr.", s, " ")
  for (i in s) title[s[i]] = 1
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
  userCount = 0
  if (um != "" && ulength > 0) {
    getline users < um
    close(um)
    userCount = int(length(users) / ulength)
  }
  if (order == "sorted") {
    getline walk < srt
    close(srt)
    sortedCount = int(length(walk) / 4)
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
  if (substr(t, length(t)) == " ") sub(/ +$/, "", t)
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

function weekday(y, month, day, days, last, w) {
  if (month < 1 || month > 12) return -1
  if (y <= 10) y += 100
  days = (y - 11) * 365
  last = y - 1 < 108 ? y - 1 : 108  # the leap years 12, 16, ... up to here
  if (last >= 12) days += int((last - 12) / 4) + 1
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
# Suffixes come off the end one word at a time (words end at a blank or an asterisk); the
# first word that is no suffix is the last name. A title is the first word of what is left.
function name(first, last, w, word, split_, pt, pf, pm, pl, ps, sal, n, sp) {
  w = clean(first) " " clean(last)
  sub(/ +$/, "", w)
  pt = pf = pm = pl = ps = ""
  if (w != "") {
    sub(/^ +/, "", w)
    split_ = 0
    while (match(w, /[ *][^ *]*$/)) {
      word = substr(w, RSTART + 1)
      if (word in suffix) {
        ps = word
        w = substr(w, 1, RSTART - 1)
      } else {
        pf = substr(w, 1, RSTART - 1)
        pl = word
        split_ = 1
        break
      }
    }
    if (!split_) pf = w
    sp = index(pf, " ")
    if (sp > 1 && substr(pf, 1, sp - 1) in title) {
      pt = substr(pf, 1, sp - 1)
      pf = substr(pf, sp + 1)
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

# The date and number texts of a stored value (its 4 bytes), each made once.
function dateOf(b) {
  if (!(b in dates)) dates[b] = clean(date(mbf(b)))
  return dates[b]
}

function numberOf(b) {
  if (!(b in numbers)) numbers[b] = number(mbf(b))
  return numbers[b]
}

# User field k of the record whose user record is number unum (0: none).
function userField(k, unum, b, t) {
  if (!(k in utype)) return ""
  if (unum == 0) return "\"\""
  t = utype[k]
  if (unum < 1 || unum > userCount) return "\"\""
  b = substr(users, (unum - 1) * ulength + uoffset[k], uwidth[k])
  if (t == "C") return "\"" clean(b) "\""
  if (t == "D") return "\"" dateOf(substr(b, 1, 4)) "\""
  return "\"" numberOf(substr(b, 1, 4)) "\""
}

# One line of the merge file for the record in $0, numbered `n`.
function emit(n, i, c, line, v, unum) {
  if ($1 == "D") return
  if (code != "" && index(clean($10), code) == 0) return
  line = ""
  unum = ord[substr($13, 4, 1)] == 0 ? 0 : int(mbf($13) + 0.5)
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
      else v = "\"" dateOf($12) "\""
    } else if (c == "L") v = "\"" numberOf($14) "\""
    else if (c == "M") v = "\"" clean($15) "\""
    else if (c == "N") v = "\"" clean($16) "\""
    else if (c == "O") v = "\"" n "\""
    else if (c == "P") v = "\"" name($3, $4) "\""
    else v = userField(c + 0, unum)
    if (v == "") continue
    line = line (line == "" ? "" : ",") v
  }
  if (line != "") printf "%s\r\n", line
}

# The record numbered n: FIELDWIDTHS splits it ($1 status ... $17 index words).
function load(n) { $0 = substr(mail, (n - 1) * 240 + 1, 240) }

{
  mail = $0
  count = int(length(mail) / 240)
  if (order == "record") {
    for (n = 1; n <= count; n++) {
      load(n)
      emit(n)
    }
  } else if (order == "reverse") {
    for (n = count; n >= 1; n--) {
      load(n)
      emit(n)
    }
  } else if (order == "sorted") {
    for (p = 1; p <= sortedCount; p++) {
      n = int(mbf(substr(walk, (p - 1) * 4 + 1, 4)) + 0.5)
      if (n < 1 || n > count) continue
      load(n)
      emit(n)
    }
  }
}
