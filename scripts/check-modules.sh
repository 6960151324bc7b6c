#!/usr/bin/env bash
# Fails when the modules under backend/ (a module is a first folder there) include each other
# in a loop, and names the loop. An include names its module by its first folder; one without
# a module folder is beside its includer.
set -euo pipefail
cd "$(dirname "$0")/../backend"

modules=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

grep -rHo --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' . |
  awk -v modules="$modules" '
    BEGIN { n = split(modules, list, "\n"); for (i = 1; i <= n; i++) known[list[i]] = 1 }
    {
      split($0, at, ":"); split(at[1], path, "/"); from = path[2]
      match($0, /"[^"]*"/); parts = split(substr($0, RSTART + 1, RLENGTH - 2), inc, "/")
      to = inc[1]
      if (parts > 1 && (to in known) && to != from && !((from, to) in edge)) {
        edge[from, to] = 1; out[from] = out[from] " " to
      }
    }
    # Depth first; a module met again while still on the path closes a loop.
    function visit(m,    k, next_, targets, i) {
      state[m] = 1; stack[++depth] = m
      k = split(out[m], targets, " ")
      for (i = 1; i <= k; i++) {
        next_ = targets[i]
        if (state[next_] == 1) { report(next_); continue }
        if (state[next_] == 0) visit(next_)
      }
      depth--; state[m] = 2
    }
    function report(to,    i, start, text) {
      for (i = depth; i >= 1; i--) if (stack[i] == to) start = i
      text = ""
      for (i = start; i <= depth; i++) text = text stack[i] " -> "
      print "include loop: " text to
      loops++
    }
    END {
      for (i = 1; i <= n; i++) if (state[list[i]] == 0) visit(list[i])
      if (loops) { print loops " include loop(s) between the modules of backend/"; exit 1 }
      print "no include loop between the modules of backend/"
    }'
