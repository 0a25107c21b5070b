// Every view a user can reach, in every language and both themes, and the states one click
// away from each (a selected key, the Fn layer, each catalogue group, each select's menu,
// each dialog and tooltip): no text or control crosses another, nothing is cut off where
// the user cannot reach it or scrolls sideways, no open tooltip takes a control's clicks,
// every text reads against what lies under it (a dialog's own background too), every
// icon-only control has a name, and a scroll area that holds more shows its scroll bar.
import type { Locator, Page } from '@playwright/test'
import { deferred } from '../tests/support/fake'
import type { FakeShell } from '../tests/support/fake'
import { test, expect, called, settleOverlays } from './fixture'
import { KEYBOARD, KEYPAD_3K, KEYPAD_4K, connect, entry, kb, kbDevice } from './devices'
import { boardKey, grownIn, openPresets } from './page'
import { key_catalogue } from '../src/keys/catalogue'
import { board_key_widths } from '../src/keys/layout'
import { layoutFaults } from './layout'
import { LANGUAGE_TAGS } from '../src/i18n/languages'
import { entry as listEntry } from './records'

// The keyboard's key settings and key binding with their nearby states, in English (both
// themes for each), is the longest test: room for a loaded two-core machine.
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

/** Checks a state one click (or one pointer move) away from a view, which `clean` has seen
 *  in both themes: its boxes, names and colours in the theme the page is in. Text fit
 *  depends on the language and is seen in every one; colours depend on the theme, not on
 *  the language, so only English turns the desktop to the other theme for them too. */
async function nearby(page: Page, shell: FakeShell, lang: string, view: string) {
  if (lang === 'en') return clean(page, shell, view)
  await expect.poll(() => layoutFaults(page), { message: `${view}, ${await theme(page)} theme` }).toEqual([])
}

/** Opens each tooltip of the view by pointing at its trigger and checks the view with it open. */
async function tooltips(page: Page, shell: FakeShell, view: string, triggers: Locator, lang?: string) {
  for (let i = 0; i < (await triggers.count()); i++) {
    await triggers.nth(i).hover()
    await expect(page.locator('.n-tooltip')).toBeVisible()
    if (lang) await nearby(page, shell, lang, `${view}, tooltip ${i}`)
    else await clean(page, shell, `${view}, tooltip ${i}`)
    await page.mouse.move(1, 1)
    await expect(page.locator('.n-tooltip')).toHaveCount(0)
  }
}

/** Clicks a button as a user does who waited for its tooltip first, without moving the
 *  pointer, and checks at once that no tooltip is left over what the click opened. Page time
 *  stands still from the hover to that check (but for `opensAfter` ms, when what the click
 *  opens comes later), so that a tooltip the click left shown is still there, as it is in a
 *  window that sends no pointer event until the pointer moves. */
async function clickAfterTooltip(page: Page, button: Locator, opensAfter = 0) {
  // (The page's time runs on meanwhile: the pause is set a moment ahead of it.)
  await page.clock.pauseAt(new Date((await page.evaluate(() => Date.now())) + 1000))
  await button.hover()
  await page.clock.runFor(500)
  await expect(page.locator('.n-tooltip:not(.popover-transition-leave-active)')).toBeVisible()
  await button.click()
  if (opensAfter) await page.clock.runFor(opensAfter)
  expect((await layoutFaults(page)).filter((f) => f.startsWith('tooltip over shade'))).toEqual([])
  await page.clock.resume()
}

/** Opens each select of the view in turn and checks the view with its menu open. */
async function selectMenus(page: Page, shell: FakeShell, lang: string, view: string, selects: Locator) {
  for (let i = 0; i < (await selects.count()); i++) {
    await selects.nth(i).click()
    // (A select keeps its menu, hidden, once it has been opened.)
    const menu = page.locator('.n-base-select-menu').locator('visible=true')
    await expect(menu).toBeVisible()
    await expect(menu).not.toHaveClass(/fade-in-scale-up-transition/)
    await nearby(page, shell, lang, `${view}, menu ${i}`)
    // A second click on the select closes its menu again.
    await selects.nth(i).click()
    await expect(menu, `${view}, menu ${i} closed`).toHaveCount(0)
  }
}

/** Answers the dialog on top with the button of this English text or of its translation. */
async function answer(page: Page, button: Locator) {
  await button.click()
  await settleOverlays(page)
}

/** The keyboard's layers with every text label of the catalogue on a key one unit wide:
 *  the first labels on the normal layer, the rest on the Fn layer. */
function everyLabel() {
  const values = key_catalogue.flatMap((g) => g.entries.filter((e) => !e.icon).map((e) => e.value))
  const single = board_key_widths.flatMap((w, i) => (w === 1 ? [i] : []))
  const layer = (from: number) =>
    Array.from({ length: 64 }, (_, i) => values[from + single.indexOf(i)] ?? kb('None')).map((v, i) =>
      single.includes(i) ? v : kb('None'),
    )
  return { ...kbDevice(), normal_layer: layer(0), fn_layer: layer(single.length) }
}

/** The labels among `selector` that come nearer than a pixel to the inner edge of their key. */
function cramped(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const out: string[] = []
    for (const label of document.querySelectorAll(sel)) {
      const text = label.getAttribute('data-label')
      const frame = label.closest('.key-frame')
      if (!text || !frame) continue
      const f = frame.getBoundingClientRect()
      const b = label.getBoundingClientRect()
      const left = f.left + frame.clientLeft
      const top = f.top + frame.clientTop
      if (
        b.left < left + 1 ||
        b.right > left + frame.clientWidth - 1 ||
        b.top < top + 1 ||
        b.bottom > top + frame.clientHeight - 1
      )
        out.push(
          `${text}: ${b.width.toFixed(1)} x ${b.height.toFixed(1)} in ${frame.clientWidth} x ${frame.clientHeight}`,
        )
    }
    return out
  }, selector)
}

/** Opens a group of the key catalogue and waits until it has finished opening. */
async function openGroup(page: Page, group: string) {
  await page.locator(`[data-group="${group}"] .n-collapse-item__header`).first().click()
  await expect(page.locator(`[data-group="${group}"] [data-option]`).first()).toBeVisible()
  await expect(page.locator('[class*="fade-in-height-expand-transition-"]')).toHaveCount(0)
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

/** Names of presets as long as a name may be (30 characters): wide Latin letters and CJK
 *  characters, each of which must keep to its own row of the list. */
const LONG_NAMES = ['W'.repeat(30), '键'.repeat(30)]

/** Connects the keyboard, in `lang` with the bottom dead zone offered, with every text label
 *  of the key catalogue on the board (on one layer or the other) and four presets in the
 *  presets file, two of them with the longest names; answers the entries of the mode menu. */
async function connectKeyboard(page: Page, shell: FakeShell, open: () => Promise<void>, lang: string) {
  shell.files['.settings.dat'] = { language: lang, bottom_dz_available: true }
  const preset = {
    id: 'p',
    name: 'preset-2024-5-7-9-3',
    device: { device_name: 'Zendra', serial_number: null },
    config: {},
  }
  shell.files['.device.presets.dat'] = {
    presets: [preset, ...LONG_NAMES.map((name) => ({ ...preset, name })), { ...preset, name: 'second' }],
  }
  await connect(page, shell, open, KEYBOARD, { get_key_config_kb: everyLabel() })
  return page.getByTestId('kb-modes').locator('.n-menu-item-content')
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
      // The browser breaks lines (and picks fonts) by the language the root names.
      await expect(page.locator('html')).toHaveAttribute('lang', LANGUAGE_TAGS[lang])
      await clean(page, shell, 'device list')
      const first = page.locator('[data-test=device]').first()
      await tooltips(page, shell, 'device list', first.locator('[data-test=developer], [data-test=connect]'), lang)
      await selectMenus(page, shell, lang, 'device list', page.locator('[data-test=language]'))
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

    test('4-key keypad: device tab, key selected, combination bound, capture card', async ({ page, shell, open }) => {
      await connect(page, shell, open, KEYPAD_4K)
      await clean(page, shell, 'no key selected')
      await tooltips(page, shell, 'device tab', page.locator('.key-cap[data-key="0"], [data-testid=switch-tab]'))
      await selectMenus(page, shell, lang, 'device tab', page.locator('.settings-form .n-base-selection'))
      await clickKey(page, 1)
      await clean(page, shell, 'key selected')
      await clickKey(page, 0)
      await bindTwo(page, 0)
      await clean(page, shell, 'combination bound')
      await cap(page, 3).click()
      await page.mouse.move(1, 1)
      // (A second click on a key opens its capture card 100 ms later.)
      await clickAfterTooltip(page, cap(page, 3), 100)
      await expect(page.getByTestId('key-modal-combo')).toBeVisible()
      await clean(page, shell, 'capture card')
      await page.getByTestId('key-modal-mask').click({ position: { x: 5, y: 5 } })
      await expect(page.getByTestId('key-modal-combo')).toBeHidden()
    })

    test('4-key keypad: lighting editor in each mode, calibration card', async ({ page, shell, open }) => {
      await connect(page, shell, open, KEYPAD_4K)
      await page.getByTestId('switch-tab').click()
      const menu = page.getByTestId('editor-modes')
      await expect(menu).toBeVisible()
      const entries = menu.locator('.n-menu-item-content')
      for (let i = 0; i < (await entries.count()); i++) {
        await entries.nth(i).click()
        await clean(page, shell, `lighting editor, mode ${i}`)
        await selectMenus(
          page,
          shell,
          lang,
          `lighting editor, mode ${i}`,
          page.locator('.settings-form .n-base-selection'),
        )
      }
      // The header's "Calibrate device" shows its card over the page.
      await page.locator('.n-layout-header .actions button').first().click()
      await grownIn(page.locator('[data-test=calibration]'))
      await nearby(page, shell, lang, 'calibration card')
    })

    test('3-key keypad: device tab, key and side button selected, combination bound', async ({ page, shell, open }) => {
      await connect(page, shell, open, KEYPAD_3K, {
        get_device_status_3k: { key: true, light: true, hall: false, enabled: true },
      })
      await grownIn(page.locator('.n-dialog'))
      await nearby(page, shell, lang, 'calibration question')
      await answer(page, page.locator('.n-dialog .n-button--default-type'))
      await clean(page, shell, 'no key selected')
      await selectMenus(page, shell, lang, 'device tab', page.locator('.settings-form .n-base-selection'))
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
        await clickAfterTooltip(page, page.locator('[data-test=developer]').first())
        await expect(page.locator('.n-dialog')).toBeVisible()
        await clean(page, shell, 'developer question')
        await page.locator('.n-dialog .n-button--warning-type').click()
        await settleOverlays(page)
        await expect(page.locator('[data-test=raw-config]')).toBeVisible()
        await clean(page, shell, 'raw editor')
        // The header's erase (4-key) or clear (3-key) asks first.
        await page.locator('.n-layout-header .actions button').nth(1).click()
        await grownIn(page.locator('.n-dialog'))
        await nearby(page, shell, lang, kind === '4k' ? 'erase question' : 'clear question')
        await answer(page, page.locator('.n-dialog .n-button--default-type'))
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

  // The keyboard widens the window to 1200 x 750; a 1024 x 700 screen fits it to 1024 px,
  // which leaves the page 1024 x 663 below the window's title bar.
  for (const [width, height] of [
    [1200, 750],
    [1024, 663],
  ])
    test.describe(`${lang}, keyboard at ${width} x ${height}`, () => {
      test.use({ viewport: { width, height } })
      const labelTips = (page: Page) => page.locator('.kb-content .n-form-item-label__text > *')

      test('key settings, key binding with its groups and the Fn layer, the clear pop-up', async ({
        page,
        shell,
        open,
      }) => {
        const modes = await connectKeyboard(page, shell, open, lang)
        await clean(page, shell, 'key settings, nothing selected')
        await boardKey(page, 3).click()
        await boardKey(page, 58).click()
        await clean(page, shell, 'key settings, keys selected')
        // The fields beside each other start at one height, whether their labels take one line or two.
        const tops = await page
          .locator('.aligned-fields .n-form-item-blank')
          .evaluateAll((fields) => fields.map((f) => Math.round(f.getBoundingClientRect().top)))
        expect(new Set(tops).size, `field tops ${tops}`).toBe(1)
        await tooltips(page, shell, 'key settings', labelTips(page))
        await selectMenus(page, shell, lang, 'key settings', page.locator('.kb-content .n-base-selection'))
        await modes.nth(1).click()
        await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '1')
        await clean(page, shell, 'key binding')
        for (const group of key_catalogue.slice(1)) {
          await openGroup(page, group.name)
          await nearby(page, shell, lang, `key binding, ${group.name}`)
        }
        await page.getByTestId('switch-layer').click()
        await expect(page.getByTestId('board')).toHaveAttribute('data-layer', '1')
        await nearby(page, shell, lang, 'key binding, Fn layer')
        await boardKey(page, 5).click()
        await expect(page.locator('.n-popconfirm')).toBeVisible()
        await clean(page, shell, 'clear pop-up')
        await page.mouse.click(5, height - 50)
        await expect(page.locator('.n-popconfirm')).toHaveCount(0)
      })

      test('key calibration, device debug, more settings', async ({ page, shell, open }) => {
        const modes = await connectKeyboard(page, shell, open, lang)
        // The two keys selected in key settings stay selected in key calibration.
        await boardKey(page, 3).click()
        await boardKey(page, 58).click()
        await modes.nth(2).click()
        await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '2')
        await clean(page, shell, 'key calibration')
        await boardKey(page, 3).click()
        await nearby(page, shell, lang, 'key calibration, key selected')
        await modes.nth(3).click()
        await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '3')
        await clean(page, shell, 'device debug, percentages')
        await page.getByTestId('travel-mode').click()
        await clean(page, shell, 'device debug, travel')
        await modes.nth(4).click()
        await expect(page.getByTestId('board')).toHaveCount(0)
        await clean(page, shell, 'more settings')
        await tooltips(page, shell, 'more settings', labelTips(page))
        await selectMenus(page, shell, lang, 'more settings', page.locator('.kb-content .n-base-selection'))
        // The bottom dead zone turned off: key settings shows one dead zone for the key still selected.
        await page.locator('[data-field=bottom_dz_available]').click()
        await page
          .locator('.n-base-select-menu')
          .locator('visible=true')
          .locator('.n-base-select-option')
          .nth(1)
          .click()
        await expect(page.locator('.n-base-select-menu').locator('visible=true')).toHaveCount(0)
        await modes.nth(0).click()
        await expect(page.locator('[data-field=dead_zone]')).toBeVisible()
        await expect(page.locator('[data-field=release_dead_zone]')).toHaveCount(0)
        await nearby(page, shell, lang, 'key settings, bottom dead zone off')
      })

      // The presets dialog has one size in either window (600 px wide, shorter than both):
      // seen once, in the larger.
      if (width === 1200)
        test('the presets: list, renaming, delete question, none left', async ({ page, shell, open }) => {
          const modes = await connectKeyboard(page, shell, open, lang)
          // Opened from more settings, as a user at the end of the modes would.
          await modes.nth(4).click()
          await openPresets(page)
          await clean(page, shell, 'presets')
          await page.locator('[data-row="1"] [data-action="rename"]').click()
          await clean(page, shell, 'presets, renaming')
          await page.locator('[data-row="1"] [data-action="confirm"]').click()
          // Each delete asks first; the last one leaves the empty list.
          for (const at of [3, 2, 1, 0]) {
            await page.locator(`[data-row="${at}"] [data-action="delete"]`).click()
            await grownIn(page.locator('.n-dialog'))
            if (at === 3) await nearby(page, shell, lang, 'presets, delete question')
            await page.locator('.n-dialog .n-button--warning-type').click()
            await expect(page.locator('.n-dialog')).toHaveCount(0)
          }
          await expect(page.locator('[data-row]')).toHaveCount(0)
          await clean(page, shell, 'presets, none left')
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

  test('every label of the key catalogue lies inside its key, on both layers and in the catalogue', async ({
    page,
    shell,
    open,
  }) => {
    await connect(page, shell, open, KEYBOARD, { get_key_config_kb: everyLabel() })
    await page.getByTestId('kb-modes').locator('.n-menu-item-content').nth(1).click()
    const board = page.getByTestId('board')
    await expect(board).toHaveAttribute('data-mode', '1')
    expect(await cramped(page, '[data-board-key] [data-label]'), 'normal layer').toEqual([])
    await page.getByTestId('switch-layer').click()
    await expect(board).toHaveAttribute('data-layer', '1')
    await expect(boardKey(page, 0).locator('[data-label]')).not.toHaveAttribute('data-label', 'A')
    expect(await cramped(page, '[data-board-key] [data-label]'), 'Fn layer').toEqual([])
    for (const group of key_catalogue) {
      if (group.name !== 'BasicKeys') await openGroup(page, group.name)
      expect(await cramped(page, `[data-group="${group.name}"] [data-option] [data-label]`), group.name).toEqual([])
    }
  })

  test('the key catalogue takes the height below the board and shows that it scrolls', async ({
    page,
    shell,
    open,
  }) => {
    await connect(page, shell, open, KEYBOARD)
    await page.getByTestId('kb-modes').locator('.n-menu-item-content').nth(1).click()
    await expect(page.getByTestId('board')).toHaveAttribute('data-mode', '1')
    // The pointer away from the catalogue: no scroll bar shows because of it.
    await page.mouse.move(5, 740)
    const catalogue = page.locator('.modify-keys')
    const sizes = await catalogue.evaluate((card) => {
      const box = card.querySelector('.n-scrollbar-container')!
      return {
        below: Math.round(
          document.querySelector('.kb-content')!.getBoundingClientRect().bottom - card.getBoundingClientRect().bottom,
        ),
        scrolls: box.scrollHeight > box.clientHeight,
      }
    })
    // Only the content's own padding (8 px) lies below the card.
    expect(sizes).toEqual({ below: 8, scrolls: true })
    await expect(catalogue.locator('.n-scrollbar-rail--vertical .n-scrollbar-rail__scrollbar')).toBeVisible()
    expect((await layoutFaults(page)).filter((f) => f.startsWith('unseen scroll'))).toEqual([])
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

test.describe('keyboard page in a window narrower than the board', () => {
  test.use({ viewport: { width: 800, height: 600 } })

  test('the board keeps four fifths of its size and shows its sideways scroll bar', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYBOARD)
    const scaled = page.locator('.board-scaled')
    await expect(scaled).toHaveAttribute('data-scale', '0.8')
    const sizes = await page.locator('.board-fit').evaluate((fit) => {
      const box = fit.querySelector('.n-scrollbar-container')!
      const key = fit.querySelector('[data-board-key="0"]')!.getBoundingClientRect()
      return { room: box.clientWidth, board: box.scrollWidth, key: Math.round(key.width) }
    })
    // 15 keys of 55 px at 80 %, wider than the 568 px the content leaves.
    expect(sizes).toEqual({ room: 568, board: 660, key: 41 })
    await expect(page.locator('.board-fit .n-scrollbar-rail--horizontal .n-scrollbar-rail__scrollbar')).toBeVisible()
  })
})
