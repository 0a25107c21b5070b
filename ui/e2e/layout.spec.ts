// Every view a user can reach, in every language and both themes: no text or control crosses
// another, nothing is cut off where the user cannot reach it or scrolls sideways, no open
// tooltip takes a control's clicks, and every text reads against what lies under it.
import type { Locator, Page } from '@playwright/test'
import { deferred } from '../tests/support/fake'
import type { FakeShell } from '../tests/support/fake'
import { test, expect, called, settleOverlays } from './fixture'
import { KEYBOARD, KEYPAD_3K, KEYPAD_4K, connect, entry } from './devices'
import { boardKey, openPresets } from './page'
import { layoutFaults } from './layout'
import { entry as listEntry } from './records'

test.describe.configure({ timeout: 180_000 })

const LANGS = ['en', 'zh', 'ja', 'ko', 'zhHant'] as const

const theme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme)

/** Waits until the view has settled with no layout fault (transitions may cross for a
 *  moment), in the theme it is drawn in, then turns the desktop to the other theme and
 *  checks the colours again: every view is seen in both themes, and the next one starts in
 *  the last. */
async function clean(page: Page, shell: FakeShell, view: string) {
  const now = await theme(page)
  await expect.poll(() => layoutFaults(page), { message: `${view}, ${now} theme` }).toEqual([])
  const next = now === 'dark' ? 'light' : 'dark'
  shell.on('get_theme', next)
  expect(shell.emit('theme-changed', null)).toBe(true)
  await expect.poll(() => theme(page)).toBe(next)
  await expect.poll(() => layoutFaults(page, { coloursOnly: true }), { message: `${view}, ${next} theme` }).toEqual([])
}

/** Opens each tooltip of the view by pointing at its trigger and checks the view with it open. */
async function tooltips(page: Page, shell: FakeShell, view: string, triggers: Locator) {
  for (let i = 0; i < (await triggers.count()); i++) {
    await triggers.nth(i).hover()
    await expect(page.locator('.n-tooltip')).toBeVisible()
    await clean(page, shell, `${view}, tooltip ${i}`)
    await page.mouse.move(1, 1)
    await expect(page.locator('.n-tooltip')).toHaveCount(0)
  }
}

/** The contrast of two opaque rgb() colours. */
function contrast(a: string, b: string): number {
  const luminance = (c: string) => {
    const [r, g, bl] = c
      .match(/[\d.]+/g)!
      .slice(0, 3)
      .map((v) => {
        const s = Number(v) / 255
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      })
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl
  }
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

const cap = (page: Page, key: number) => page.locator(`.key-cap[data-key="${key}"]`)
async function clickKey(page: Page, key: number) {
  await cap(page, key).click()
  await expect(cap(page, key)).toHaveAttribute('data-selected', 'true')
}
/** Binds a combination of two keys to the selected key by a capture. */
async function bindTwo(page: Page, key: number) {
  await cap(page, key).click()
  await expect(page.getByTestId('key-modal-combo')).toBeVisible()
  await page.keyboard.down('ControlLeft')
  await page.keyboard.down('KeyC')
  await page.keyboard.up('KeyC')
  await page.keyboard.up('ControlLeft')
  await expect(page.getByTestId('key-modal-combo')).toBeHidden()
  await expect(page.getByTestId('key-show')).toBeVisible()
}

for (const lang of LANGS) {
  test.describe(lang, () => {
    test.beforeEach(({ shell }) => {
      shell.files['.settings.dat'] = { language: lang }
    })

    test('device list, empty page, firmware notice', async ({ page, shell, open }) => {
      shell.on('device_list', [
        listEntry('Kestrin', '0.1.1'),
        listEntry('Kestrin', '0.1.0', { serial_number: 'SN-42' }),
        listEntry('Kestrin SE v2', '0.0.1'),
        listEntry('Zendra', '0.1.2'),
        listEntry('Kestrin', 'IAP'),
      ])
      await open()
      await page.clock.resume()
      await page.locator('[data-test=device]').first().waitFor()
      await clean(page, shell, 'device list')
      shell.onAll({ device_list: [], refresh_devices: true })
      await expect(page.locator('[data-test=device]')).toHaveCount(0)
      await clean(page, shell, 'empty page')
      shell.onAll({
        device_list: [entry('Kestrin', 0xfe07)],
        refresh_devices: false,
        connect_device: true,
        get_device_info_4k: { name: 'Kestrin', version: '0.0.9' },
      })
      shell.on('refresh_devices', true)
      await page.locator('[data-test=connect]').click()
      await expect(page.locator('[data-test=firmware-notice]')).toBeVisible()
      await clean(page, shell, 'firmware notice')
    })

    test('4-key keypad: device tab, key selected, combination bound, capture card, lighting editor', async ({
      page,
      shell,
      open,
    }) => {
      await connect(page, shell, open, KEYPAD_4K)
      await clean(page, shell, 'no key selected')
      await tooltips(page, shell, 'device tab', page.locator('.key-cap[data-key="0"], [data-testid=switch-tab]'))
      await clickKey(page, 1)
      await clean(page, shell, 'key selected')
      await clickKey(page, 0)
      await bindTwo(page, 0)
      await clean(page, shell, 'combination bound')
      await cap(page, 3).click()
      await cap(page, 3).click()
      await expect(page.getByTestId('key-modal-combo')).toBeVisible()
      await clean(page, shell, 'capture card')
      await page.getByTestId('key-modal-mask').click({ position: { x: 5, y: 5 } })
      await expect(page.getByTestId('key-modal-combo')).toBeHidden()
      await page.getByTestId('switch-tab').click()
      const menu = page.getByTestId('editor-modes')
      await expect(menu).toBeVisible()
      const entries = menu.locator('.n-menu-item-content')
      for (let i = 0; i < (await entries.count()); i++) {
        await entries.nth(i).click()
        await clean(page, shell, `lighting editor, mode ${i}`)
      }
    })

    test('3-key keypad: device tab, key and side button selected, combination bound', async ({ page, shell, open }) => {
      await connect(page, shell, open, KEYPAD_3K)
      await clean(page, shell, 'no key selected')
      await clickKey(page, 2)
      await clean(page, shell, 'key selected')
      await clickKey(page, -1)
      await clean(page, shell, 'side button selected')
      await clickKey(page, 1)
      await bindTwo(page, 1)
      await clean(page, shell, 'combination bound')
    })

    for (const [kind, device] of [
      ['4k', KEYPAD_4K],
      ['3k', KEYPAD_3K],
    ] as const) {
      test(`${kind} developer views`, async ({ page, shell, open }) => {
        const reading = (adc: number) => ({ adc_value: adc, linear_value: adc, press_percentage: 12.5, key_state: 1 })
        shell.onAll({
          device_list: [device],
          connect_device: true,
          [`get_device_info_${kind}`]: { name: device.device_name, version: device.firmware_version },
          [`get_device_status_${kind}`]: { key: true, light: true, hall: true, enabled: true },
          [`get_raw_config_${kind}`]: '[key]\njitters_elimination_time = 40\n',
          [`check_raw_config_${kind}`]: true,
          get_debug_value_4k: [reading(1), reading(2), reading(3), reading(4)],
          get_debug_value_3k: { key: [reading(1), reading(2), reading(3)], btn: 1 },
        })
        await open()
        await page.clock.resume()
        await page.locator('[data-test=developer]').first().click()
        await expect(page.locator('.n-dialog')).toBeVisible()
        await clean(page, shell, 'developer question')
        await page.locator('.n-dialog .n-button--warning-type').click()
        await settleOverlays(page)
        await expect(page.locator('[data-test=raw-config]')).toBeVisible()
        await clean(page, shell, 'raw editor')
        await page.locator('.n-layout-header .actions button').first().click()
        await expect(page.locator('[data-test=debug] .n-data-table')).toBeVisible()
        await clean(page, shell, 'debug view')
      })
    }

    test('firmware upload', async ({ page, shell, open }) => {
      shell.onAll({ device_list: [listEntry('Kestrin', 'IAP')], connect_device: true })
      await open()
      await page.clock.resume()
      await page.locator('[data-test=action]').click()
      await expect(page.locator('[data-test=iap]')).toBeVisible()
      await clean(page, shell, 'firmware upload')
    })

    test('firmware-update question, upload running, upload cut short', async ({ page, shell, open }) => {
      const flush = deferred<unknown>()
      shell.onAll({
        device_list: [listEntry('Kestrin', '0.1.0')],
        connect_device: true,
        erase_firmware_4k: null,
        connect_iap: null,
        iap_start: 10_000,
        iap_flush: () => flush.promise,
      })
      await open()
      await page.clock.resume()
      await page.locator('[data-test=action]').click()
      await expect(page.locator('.n-dialog')).toBeVisible()
      await clean(page, shell, 'firmware-update question')
      await page.locator('.n-dialog .n-button--warning-type').click()
      await expect(page.locator('[data-test=iap]')).toBeVisible()
      await settleOverlays(page)
      await page
        .locator('[data-test=iap] input[type=file]')
        .setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(10_000) })
      await expect(page.locator('[data-test=iap] [role=progressbar]')).toBeVisible()
      await clean(page, shell, 'upload running')
      await called(shell, 'iap_flush')
      // A first chunk is written, then the device is gone.
      shell.emit('iap_process', [60, 1])
      flush.reject({ type: 'iap', data: 'device_disconnected' })
      await expect(page.locator('.n-dialog')).toBeVisible()
      await clean(page, shell, 'upload cut short')
    })
  })

  test.describe(`${lang}, keyboard at 1200 x 750`, () => {
    test.use({ viewport: { width: 1200, height: 750 } })
    test.beforeEach(({ shell }) => {
      shell.files['.settings.dat'] = { language: lang, bottom_dz_available: true }
    })

    test('keyboard page in each mode, the clear pop-up and the presets', async ({ page, shell, open }) => {
      const preset = {
        id: 'p',
        name: 'preset-2024-5-7-9-3',
        device: { device_name: 'Zendra', serial_number: null },
        config: {},
      }
      shell.files['.device.presets.dat'] = { presets: [preset, { ...preset, name: 'second' }] }
      await connect(page, shell, open, KEYBOARD)
      const modes = page.getByTestId('kb-modes').locator('.n-menu-item-content')
      await clean(page, shell, 'key settings, nothing selected')
      await boardKey(page, 3).click()
      await boardKey(page, 58).click()
      await clean(page, shell, 'key settings, keys selected')
      const labelTips = page.locator('.kb-content .n-form-item-label__text > *')
      await tooltips(page, shell, 'key settings', labelTips)
      await modes.nth(1).click()
      await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '1')
      await clean(page, shell, 'key binding')
      await boardKey(page, 5).click()
      await expect(page.locator('.n-popconfirm')).toBeVisible()
      await clean(page, shell, 'clear pop-up')
      await page.mouse.click(5, 700)
      await expect(page.locator('.n-popconfirm')).toHaveCount(0)
      await modes.nth(2).click()
      await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '2')
      await clean(page, shell, 'key calibration')
      await modes.nth(3).click()
      await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '3')
      await clean(page, shell, 'device debug, percentages')
      await page.getByTestId('travel-mode').click()
      await clean(page, shell, 'device debug, travel')
      await modes.nth(4).click()
      await expect(page.getByTestId('board')).toHaveCount(0)
      await clean(page, shell, 'more settings')
      await tooltips(page, shell, 'more settings', labelTips)
      await openPresets(page)
      await clean(page, shell, 'presets')
      await page.locator('[data-row="1"] [data-action="rename"]').click()
      await clean(page, shell, 'presets, renaming')
    })
  })
}

test.describe('keyboard page at 1200 x 750', () => {
  test.use({ viewport: { width: 1200, height: 750 } })

  test('fills the window below the header in every mode', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYBOARD)
    const modes = page.getByTestId('kb-modes').locator('.n-menu-item-content')
    for (let m = 0; m < 5; m++) {
      await modes.nth(m).click()
      const boxes = await page.evaluate(() =>
        ['.kb-page', '.kb-page .n-layout-sider', '.kb-page .kb-content'].map((s) => {
          const r = document.querySelector(s)!.getBoundingClientRect()
          return [s, Math.round(r.right), Math.round(r.bottom)]
        }),
      )
      expect(boxes, `mode ${m}`).toEqual([
        ['.kb-page', 1200, 750],
        ['.kb-page .n-layout-sider', 200, 750],
        ['.kb-page .kb-content', 1200, 750],
      ])
    }
  })

  test('the border of a calibrating key stands out from the key at 3:1 or more in both themes', async ({
    page,
    shell,
    open,
  }) => {
    await connect(page, shell, open, KEYBOARD, { get_key_calibrate_status_kb: Array(64).fill(false) })
    await page.getByTestId('kb-modes').getByText('Key calibration', { exact: true }).click()
    await boardKey(page, 3).click()
    await page.getByTestId('cali-selected').click()
    const key = boardKey(page, 3)
    await expect(key.locator('.calibrating')).toHaveCount(1)
    for (const theme of ['dark', 'light']) {
      shell.on('get_theme', theme)
      expect(shell.emit('theme-changed', null)).toBe(true)
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme)
      const [border, back] = await key.evaluate((k) => {
        for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish()
        return [
          getComputedStyle(k.querySelector('.calibrating')!).borderTopColor,
          getComputedStyle(k.querySelector('.key-frame') ?? k).backgroundColor,
        ]
      })
      expect(contrast(border, back), `${theme}: ${border} on ${back}`).toBeGreaterThanOrEqual(3)
    }
  })

  for (const [theme, prefers] of [
    ['dark', 'light'],
    ['light', 'dark'],
  ] as const) {
    test(`a ${theme} desktop in a browser that prefers ${prefers}: every colour is ${theme}`, async ({
      page,
      shell,
      open,
    }) => {
      await page.emulateMedia({ colorScheme: prefers })
      shell.on('get_theme', theme)
      await connect(page, shell, open, KEYBOARD)
      const colours = await page.evaluate(() => {
        const style = (s: string) => getComputedStyle(document.querySelector(s)!)
        return {
          'page background': getComputedStyle(document.body).backgroundColor,
          'header background': style('.app-header').backgroundColor,
          'header border': style('.app-header').borderBottomColor,
          'side menu': style('.kb-page .n-layout-sider').backgroundColor,
          'key cap': style('.key-frame').backgroundColor,
          'key cap border': style('.key-frame').borderTopColor,
          'key legend': style('.key-frame .key-label').color,
        }
      })
      // Relative luminance of an rgb() or rgba() colour.
      const luminance = (c: string) => {
        const [r, g, b] = c
          .match(/[\d.]+/g)!
          .slice(0, 3)
          .map((v) => {
            const s = Number(v) / 255
            return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
          })
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
      }
      const dark = (c: string) => luminance(c) < 0.2
      const want = Object.fromEntries(
        Object.keys(colours).map((k) => [k, k === 'key legend' ? theme === 'light' : theme === 'dark']),
      )
      expect(
        Object.fromEntries(Object.entries(colours).map(([k, c]) => [k, dark(c)])),
        JSON.stringify(colours),
      ).toEqual(want)
    })
  }
})
