import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { bridge, invoke } from '../src/shell'
import { refusal } from './support/fake'
import { KEY_CODES, LIGHTING_MODES } from '../src/schema/schema'
import { KeyCode } from '../src/keys/keycode'
import { LightingMode3k, LightingMode4k } from '../src/keys/lighting'
import { useFakeShell } from './setup'

/** The named members of a numeric TypeScript enum, as [name, value] in value order. */
const members = (e: Record<string, string | number>) =>
  Object.entries(e)
    .filter((m): m is [string, number] => typeof m[1] === 'number')
    .sort((a, b) => a[1] - b[1])

describe("the page's tables against the command schema", () => {
  // The page shows 41 as "Esc"; the native member is Escape. Every other name is the same.
  const PAGE_NAMES: Record<number, string> = { 41: 'Esc' }
  it.each([
    ['key codes', KeyCode, KEY_CODES, 193, PAGE_NAMES],
    ['4-key lighting modes', LightingMode4k, LIGHTING_MODES['4k'], 12, {}],
    ['3-key lighting modes', LightingMode3k, LIGHTING_MODES['3k'], 4, {}],
  ])('%s: the same numbers and names as the native table', (_, page, native, count, renamed) => {
    const expected = native.map(([n, v]) => [(renamed as Record<number, string>)[v] ?? n, v])
    expect(members(page as unknown as Record<string, string | number>)).toEqual(expected)
    expect(native).toHaveLength(count)
  })
})

describe('fake shell refusals', () => {
  it.each([
    ['an unknown command', 'calibrate_key_kb', { keyIndexs: [1] }, 'command calibrate_key_kb not found'],
    [
      'a misspelt key',
      'calibration_key_kb',
      { keyIndexes: [1] },
      'invalid args `keyIndexs` for command `calibration_key_kb`: command calibration_key_kb missing required key keyIndexs',
    ],
    [
      'a missing second key',
      'open_update_url',
      { version: {} },
      'invalid args `str` for command `open_update_url`: command open_update_url missing required key str',
    ],
    [
      'a key the command does not read',
      'get_theme',
      { window: 1 },
      'invalid args `window` for command `get_theme`: unknown key window',
    ],
    [
      'an extra key beside the right ones',
      'iap_start',
      { data: [], size: 3 },
      'invalid args `size` for command `iap_start`: unknown key size',
    ],
    ['a call as the table takes it', 'calibration_key_kb', { keyIndexs: [1] }, null],
    ['no keys for a command without arguments', 'get_theme', {}, null],
  ])('%s', (_, cmd, args, text) => {
    expect(refusal(cmd, args)).toBe(text)
  })

  it('rejects a refused call with the refusal text before any script answers it', async () => {
    const shell = useFakeShell()
    shell.on('calibration_key_kb', null)
    // A call that the types let through only by force, as a misspelt key in plain JavaScript would.
    const wrong = bridge.invoke('calibration_key_kb', { keyIndexes: [3] })
    await expect(wrong).rejects.toBe(
      'invalid args `keyIndexs` for command `calibration_key_kb`: command calibration_key_kb missing required key keyIndexs',
    )
    await expect(invoke('calibration_key_kb', { keyIndexs: [3] })).resolves.toBeNull()
    expect(shell.argsOf('calibration_key_kb')).toEqual([{ keyIndexes: [3] }, { keyIndexs: [3] }])
  })
})

describe('the types made from the command schema', () => {
  // A schema of two keypads and a keyboard, as the native side prints it; a keypad is a
  // family with lighting modes, whichever its suffix.
  const family = (f: string) => ({
    [`get_key_config_${f}`]: { mode: 'sync', args: {}, result: { record: `Key${f}` } },
    [`get_light_config_${f}`]: { mode: 'sync', args: {}, result: { record: `Light${f}` } },
  })
  const schema = {
    commands: { ...family('4k'), ...family('9k'), get_key_config_kb: { mode: 'async', args: {}, result: 'null' } },
    keyCodes: { enum: 'KeyCode' },
    lightingModes: { '4k': { enum: 'LightingMode4k' }, '9k': { enum: 'LightingMode9k' } },
    records: {},
    enums: {},
  }

  it('lists every keypad of the schema, and only those, in its order', () => {
    const dir = mkdtempSync(join(tmpdir(), 'schema-types-'))
    try {
      writeFileSync(join(dir, 'commands.json'), JSON.stringify(schema))
      const script = join(dirname(fileURLToPath(import.meta.url)), '../scripts/schema-types.mjs')
      execFileSync(process.execPath, [script, join(dir, 'commands.json'), join(dir, 'schema.ts')])
      const made = readFileSync(join(dir, 'schema.ts'), 'utf8').split('\n')
      expect(made.filter((l) => /LIGHTING_MODES =|type Keypad/.test(l))).toEqual([
        "export const LIGHTING_MODES = { '4k': ENUMS.LightingMode4k, '9k': ENUMS.LightingMode9k }",
        'export type KeypadKey = Key4k | Key9k',
        'export type KeypadLight = Light4k | Light9k',
      ])
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })
})
