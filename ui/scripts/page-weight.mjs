// Prints the gzip-compressed weight of the built page; with --check, fails
// when it exceeds the limit.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { gzipSync } from 'node:zlib'

const LIMIT = 350 * 1024
const args = process.argv.slice(2)
const check = args.includes('--check')
const dir = args.find((a) => !a.startsWith('--'))
if (!dir) {
  console.error('usage: page-weight.mjs [--check] DIR')
  process.exit(2)
}
let total = 0
const parts = []
for (const name of readdirSync(dir).sort()) {
  const path = join(dir, name)
  if (!statSync(path).isFile()) continue
  const size = gzipSync(readFileSync(path), { level: 9 }).length
  total += size
  parts.push(`${name} ${(size / 1024).toFixed(1)} KB`)
}
console.log(`page weight (gzip): ${(total / 1024).toFixed(1)} KB of ${LIMIT / 1024} KB [${parts.join(', ')}]`)
if (check && total > LIMIT) {
  console.error('the page is heavier than its limit')
  process.exit(1)
}
