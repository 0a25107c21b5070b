// Makes the page's command and record types from the native side's command schema (the
// JSON text that the kestrin_schema program prints).
//
//   node scripts/schema-types.mjs SCHEMA.json OUT.ts      writes the types
//   node scripts/schema-types.mjs --check MADE.ts KEPT.ts fails unless the two are equal
//
// The build makes the types afresh and checks them against the copy kept in
// src/schema/schema.ts, so that a change of a command or record on one side alone fails
// the build.
import { readFileSync, writeFileSync } from 'node:fs'

const KEPT = 'ui/src/schema/schema.ts'

function check(made, kept) {
  const a = readFileSync(made, 'utf8')
  const b = readFileSync(kept, 'utf8')
  if (a === b) return
  const x = a.split('\n')
  const y = b.split('\n')
  let i = 0
  while (i < x.length && x[i] === y[i]) i++
  console.error(`${KEPT} does not follow the native command table (first difference at line ${i + 1}):`)
  console.error(`  native: ${x[i] ?? '(end)'}`)
  console.error(`  page:   ${y[i] ?? '(end)'}`)
  console.error('Change the command or record on both sides; after a change of the native side,')
  console.error('`cmake --build BUILD --target kestrin_schema_update` writes the new file.')
  process.exit(1)
}

const quote = (s) => `'${s}'`
const key = (k) => (/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(k) ? k : quote(k))

function tsType(t) {
  if (typeof t === 'string') {
    if (['boolean', 'number', 'string', 'null'].includes(t)) return t
    throw new Error(`unknown type ${t}`)
  }
  if ('record' in t) return t.record
  if ('enum' in t) return 'number'
  if ('list' in t) {
    const item = tsType(t.list)
    return /^[A-Za-z0-9_]+$/.test(item) ? `${item}[]` : `(${item})[]`
  }
  if ('nullable' in t) return `${tsType(t.nullable)} | null`
  if ('literal' in t) return (Array.isArray(t.literal) ? t.literal : [t.literal]).map(quote).join(' | ')
  if ('object' in t)
    return `{ ${Object.entries(t.object)
      .map(([k, v]) => `${key(k)}: ${tsType(v)}`)
      .join('; ')} }`
  if ('union' in t) return t.union.map(tsType).join(' | ')
  throw new Error(`unknown type ${JSON.stringify(t)}`)
}

function generate(schema) {
  const out = []
  out.push("// The command table and the records it exchanges, made from the native side's command")
  out.push('// schema by scripts/schema-types.mjs. Do not edit: change the native row or record, then')
  out.push('// `cmake --build BUILD --target kestrin_schema_update` writes this file again.')
  out.push('/* eslint-disable */')
  out.push('')
  for (const [name, fields] of Object.entries(schema.records)) {
    out.push(`export interface ${name} {`)
    for (const f of fields) out.push(`  ${key(f.name)}: ${tsType(f.type)}`)
    out.push('}')
    out.push('')
  }
  out.push('/** Every command: the keys the page sends with their types, and the answer. */')
  out.push('export interface Commands {')
  for (const [name, c] of Object.entries(schema.commands)) {
    const args = Object.entries(c.args).map(([k, v]) => `${key(k)}: ${tsType(v)}`)
    const argsType = args.length ? `{ ${args.join('; ')} }` : 'Record<string, never>'
    out.push(`  ${name}: { args: ${argsType}; result: ${tsType(c.result)} }`)
  }
  out.push('}')
  out.push('')
  out.push('export type CommandName = keyof Commands')
  out.push('')
  out.push("/** Every command's mode and argument keys, as the native dispatcher reads them. */")
  out.push(
    "export const COMMANDS: { readonly [C in CommandName]: { readonly mode: 'sync' | 'async'; readonly args: readonly (keyof Commands[C]['args'])[] } } = {",
  )
  for (const [name, c] of Object.entries(schema.commands))
    out.push(`  ${name}: { mode: ${quote(c.mode)}, args: [${Object.keys(c.args).map(quote).join(', ')}] },`)
  out.push('}')
  out.push('')
  out.push("/** The enumerations of the records: each listed value's name and number. */")
  out.push('export const ENUMS: { readonly [name: string]: readonly (readonly [string, number])[] } = {')
  for (const [name, values] of Object.entries(schema.enums)) {
    out.push(`  ${name}: [`)
    for (const v of values) out.push(`    [${quote(v.name)}, ${v.value}],`)
    out.push('  ],')
  }
  out.push('}')
  out.push('')
  out.push('/** The key-code table. */')
  out.push(`export const KEY_CODES = ENUMS.${schema.keyCodes.enum}`)
  // The keypads are the families with lighting modes, by command suffix in the family
  // table's order; their records are the answers of get_key_config_<suffix> and
  // get_light_config_<suffix>.
  const keypads = Object.keys(schema.lightingModes)
  out.push('/** The lighting modes of each keypad, by family suffix. */')
  out.push(
    `export const LIGHTING_MODES = { ${keypads.map((f) => `${quote(f)}: ENUMS.${schema.lightingModes[f].enum}`).join(', ')} }`,
  )
  const records = (name) => keypads.map((f) => tsType(command(schema, `get_${name}_config_${f}`).result)).join(' | ')
  out.push('/** The key record of any keypad. */')
  out.push(`export type KeypadKey = ${records('key')}`)
  out.push('/** The lighting record of any keypad. */')
  out.push(`export type KeypadLight = ${records('light')}`)
  out.push('')
  return out.join('\n')
}

function command(schema, name) {
  const c = schema.commands[name]
  if (!c) throw new Error(`the schema has lighting modes of a family without the command ${name}`)
  return c
}

const argv = process.argv.slice(2)
if (argv[0] === '--check') {
  check(argv[1], argv[2])
} else {
  const schema = JSON.parse(readFileSync(argv[0], 'utf8'))
  writeFileSync(argv[1], generate(schema))
}
