import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { i18n } from '../src/i18n'
import { useMainStore } from '../src/stores/main'
import { OnOff } from '../src/stores/onoff'
import { useFakeShell } from './setup'

beforeEach(() => {
  setActivePinia(createPinia())
  i18n.global.locale.value = 'en'
})

describe('store main: load and save', () => {
  it('first start: defaults, and both files written in order', async () => {
    const shell = useFakeShell()
    const main = useMainStore()
    await main.load()
    await main.save()
    expect([main.lang, main.bottom_dz_available, main.presets]).toEqual(['en', OnOff.Off, []])
    expect(shell.files).toEqual({
      '.settings.dat': { language: 'en', bottom_dz_available: false },
      '.device.presets.dat': { presets: [] },
    })
    expect(shell.calls.flatMap((c) => (c.kind === 'shell' && c.op !== 'store.get' ? [[c.op, c.args]] : []))).toEqual([
      ['store.set', { store: '.settings.dat', key: 'language', value: 'en' }],
      ['store.set', { store: '.settings.dat', key: 'bottom_dz_available', value: false }],
      ['store.save', { store: '.settings.dat' }],
      ['store.set', { store: '.device.presets.dat', key: 'presets', value: [] }],
      ['store.save', { store: '.device.presets.dat' }],
    ])
  })

  it.each([
    [
      'stored language',
      { language: 'ja', bottom_dz_available: true },
      { presets: [{ id: 'a', name: 'x' }] },
      'ja',
      OnOff.On,
      1,
    ],
    ['unknown language fr', { language: 'fr' }, {}, 'en', OnOff.Off, 0],
    ['empty language', { language: '', bottom_dz_available: 'yes' }, {}, 'en', OnOff.Off, 0],
    ['presets not a list', {}, { presets: { id: 'a' } }, 'en', OnOff.Off, 0],
  ])('%s', async (_, settings, presets, lang, bottom, count) => {
    const shell = useFakeShell()
    shell.files['.settings.dat'] = settings
    shell.files['.device.presets.dat'] = presets
    const main = useMainStore()
    await main.load()
    expect([main.lang, i18n.global.locale.value, main.bottom_dz_available, main.presets.length]).toEqual([
      lang,
      lang,
      bottom,
      count,
    ])
    await main.save()
    expect(shell.files['.settings.dat'].language).toBe(lang)
    expect(Array.isArray(shell.files['.device.presets.dat'].presets)).toBe(true)
  })

  it('setLang takes the five codes only', () => {
    useFakeShell()
    const main = useMainStore()
    expect(['zhHant', 'de', 'zh-CN', 'ko'].map((c) => main.setLang(c))).toEqual([true, false, false, true])
    expect([main.lang, i18n.global.locale.value]).toEqual(['ko', 'ko'])
  })

  it('a zh-CN system starts in Chinese', () => {
    useFakeShell()
    const spy = vi.spyOn(navigator, 'language', 'get').mockReturnValue('zh-CN')
    expect(useMainStore().lang).toBe('zh')
    expect(i18n.global.locale.value).toBe('zh')
    spy.mockRestore()
  })
})
