import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'

const read = (name: string) => JSON.parse(readFileSync(join(__dirname, '../src/i18n', `${name}.json`), 'utf8'))
const LANGS = ['zh', 'en', 'ja', 'ko', 'zhHant']
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()

describe('message tables', () => {
  const zh = read('zh')
  const keys = Object.keys(zh)

  it('has 208 keys in every table, in one order, none empty', () => {
    expect(keys).toHaveLength(208)
    for (const lang of LANGS) {
      const table = read(lang)
      expect(Object.keys(table), lang).toEqual(keys)
      for (const k of keys) expect(typeof table[k] === 'string' && table[k].length > 0, `${lang} ${k}`).toBe(true)
    }
  })

  it('uses the same placeholders in every language, and only known ones', () => {
    for (const lang of LANGS) {
      const table = read(lang)
      for (const k of keys) {
        expect(placeholders(table[k]), `${lang} ${k}`).toEqual(placeholders(zh[k]))
        for (const p of placeholders(table[k])) expect(['version', 'e', 'num']).toContain(p)
        // Characters that the message syntax would read as links or plural forms.
        expect(table[k], `${lang} ${k}`).not.toMatch(/[@|]/)
      }
    }
  })

  it('gives the fixed English texts exactly', () => {
    const en = read('en')
    const fixed = JSON.parse(readFileSync(join(__dirname, 'english-texts.json'), 'utf8'))
    expect(Object.keys(fixed)).toHaveLength(37)
    for (const [k, text] of Object.entries(fixed)) expect(en[k], k).toBe(text)
  })
})
