# The code of a C++ source line, for the source checks that read the tree
# (tests/handbacks/HandBacks.sh, tests/pools/WorkPool.sh): block comments,
# then string literals (each left as ""), then line comments taken out. A
# block comment runs on across lines in `inBlock`, which a check sets to 0 at
# each file's first line (FNR == 1). Joined in front of the check's own awk
# program, as mawk takes one program text.
function codeOf(line,    out, at) {
  out = ""
  while (line != "") {
    if (inBlock) {
      at = index(line, "*/")
      if (at == 0) { line = ""; break }
      line = substr(line, at + 2); inBlock = 0
    } else {
      at = index(line, "/*")
      if (at == 0) { out = out line; line = ""; break }
      out = out substr(line, 1, at - 1); line = substr(line, at + 2); inBlock = 1
    }
  }
  gsub(/"([^"\\]|\\.)*"/, "\"\"", out)
  sub(/\/\/.*/, "", out)
  return out
}
