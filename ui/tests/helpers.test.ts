import { describe, expect, it } from 'vitest'
import {
  array_equal,
  error_text,
  hex_to_rgb,
  is_modifier,
  key_combo_text,
  most_common,
  pad_hex_byte,
  rgb_to_hex,
  split_by_lengths,
  timestamp_text,
} from '../src/helpers'
import { i18n, t } from '../src/i18n'
import { uploadPercent } from '../src/components/progress'

describe('colour texts', () => {
  it.each([
    ['12ab9F', { red: 18, green: 171, blue: 159 }],
    ['#12ab9F', { red: 18, green: 171, blue: 159 }],
    ['#12ab9', { red: 0, green: 0, blue: 0 }],
    ['#12ab9F0', { red: 0, green: 0, blue: 0 }],
    ['#GG0000', { red: 0, green: 0, blue: 0 }],
    ['', { red: 0, green: 0, blue: 0 }],
  ])('hex_to_rgb(%s)', (text, rgb) => expect(hex_to_rgb(text)).toEqual(rgb))

  it.each([
    [{ red: 18, green: 171, blue: 159 }, '#12AB9F'],
    [{ red: 0, green: 5, blue: 255 }, '#0005FF'],
    [{ red: 0.4, green: 15.5, blue: 254.6 }, '#0010FF'],
  ])('rgb_to_hex(%o)', (rgb, text) => expect(rgb_to_hex(rgb)).toBe(text))

  it.each([
    ['a', '0a'],
    ['', ''],
    ['ab', 'ab'],
    ['abc', 'abc'],
  ])('pad_hex_byte(%s)', (a, b) => expect(pad_hex_byte(a)).toBe(b))
})

describe('list helpers', () => {
  const names: Record<number, string> = { 4: 'A', 5: 'B', 224: 'LCtrl' }
  it.each([
    [[224, 4, 0, 0, 0, 0], 'LCtrl + A'],
    [[4, 5], 'A + B'],
    [[0, 0], '无'],
    [[], '无'],
  ])('key_combo_text(%o)', (codes, text) => expect(key_combo_text(codes, (c) => names[c])).toBe(text))

  it('is_modifier covers LCtrl to RGui only', () => {
    expect([223, 224, 231, 232].map(is_modifier)).toEqual([false, true, true, false])
  })

  it.each([
    [[1, 2], [1, 2], true],
    [[1, 2], [2, 1], false],
    [[1], [1, 1], false],
    [[1], undefined, false],
    [undefined, [1], false],
    [undefined, undefined, true],
  ])('array_equal(%o, %o)', (a, b, eq) => expect(array_equal(a, b)).toBe(eq))

  it('array_equal is true for the same array', () => {
    const a = [1]
    expect(array_equal(a, a)).toBe(true)
  })

  it.each([
    [[1, 2, 2, 3], 2],
    [[1, 2], 2],
    [[2, 1, 1, 2], 2],
    [[1, 1, 2, 2, 1], 1],
    [[], undefined],
  ])('most_common(%o)', (list, v) => expect(most_common(list)).toBe(v))

  it('split_by_lengths cuts consecutive slices', () => {
    expect(split_by_lengths([1, 2, 3, 4, 5, 6], [2, 3, 1])).toEqual([[1, 2], [3, 4, 5], [6]])
    expect(split_by_lengths([1, 2], [1, 0, 1])).toEqual([[1], [], [2]])
  })

  it('timestamp_text has no leading zeros and months from 1', () => {
    expect(timestamp_text(new Date(2024, 0, 5, 3, 7))).toBe('2024-1-5-3-7')
    expect(timestamp_text(new Date(2026, 11, 16, 23, 59))).toBe('2026-12-16-23-59')
  })
})

describe('error_text', () => {
  it.each([
    [{ type: 'kestrin', data: 'invalid_packet' }, 'Unknown packet format'],
    [{ type: 'kestrin', data: 'config_cbor_parse_failed' }, 'Failed to parse configuration data'],
    [{ type: 'device_disconnected' }, 'Device not connected'],
    [{ type: 'device_not_found' }, 'Device not found'],
    [{ type: 'iap', data: 'command failed Erase' }, 'command failed Erase'],
    [{ type: 'kestrin', data: 'unexcepted_response, packet_id: 2' }, 'unexcepted_response, packet_id: 2'],
    [{ type: 'network', data: 'Could not resolve host: {x}' }, 'Could not resolve host: {x}'],
    [{ type: 'kestrin', data: '' }, 'kestrin'],
    [
      'invalid args `config` for command `set_key_config_4k`: missing',
      'invalid args `config` for command `set_key_config_4k`: missing',
    ],
  ])('%o shows %s', (e, text) => {
    i18n.global.locale.value = 'en'
    expect(error_text(t, e)).toBe(text)
  })

  it('inside the connection message', () => {
    i18n.global.locale.value = 'en'
    expect(t('connection_broke', { e: error_text(t, { type: 'device_disconnected' }) })).toBe(
      'Connection error, reason: Device not connected',
    )
  })

  it('follows the language; a key no table holds shows itself', () => {
    i18n.global.locale.value = 'ja'
    expect(error_text(t, { type: 'device_not_found' })).toBe('デバイスが見つかりません')
    expect(t('no_such_key')).toBe('no_such_key')
    i18n.global.locale.value = 'en'
  })
})

describe('upload progress', () => {
  it.each([
    [10_000, 60, 1, 1],
    [10_000, 10_000, 1, 89],
    [10_000, 0, 1, 0],
    [10_000, 80, 2, 89],
    [10_000, 2_000, 2, 92],
    [10_000, 10_000, 2, 100],
    [10_000, 5_000, 3, 0],
    [513, 513, 1, 89],
  ])('total %i, done %i, phase %i: %i %%', (total, done, phase, percent) => {
    expect(uploadPercent(total, done, phase)).toBe(percent)
  })
})
