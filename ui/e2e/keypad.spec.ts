import { reject } from '../tests/support/fake'
import { test, expect } from './fixture'
import {
  KEYPAD_3K,
  KEYPAD_4K,
  connect,
  deviceCommands,
  dispatchKey,
  headerButton,
  key3k,
  key4k,
  light4k,
} from './devices'
import type { Locator, Page } from '@playwright/test'

const cap = (page: Page, key: number) => page.locator(`.key-cap[data-key="${key}"]`)

/** Clicks a key cap; the click takes effect 100 ms later. */
async function clickKey(page: Page, key: number) {
  await cap(page, key).click()
  await page.clock.runFor(100)
}

async function startCapture(page: Page, key: number) {
  await clickKey(page, key)
  await expect(cap(page, key)).toHaveAttribute('data-selected', 'true')
  await clickKey(page, key)
  await expect(page.getByTestId('key-modal-combo')).toBeVisible()
}

async function sync(page: Page) {
  await headerButton(page, 'Sync').click()
}

// Clicked while "Set key" shows: the capture card opens with the tooltip gone, not over its shade.
test('the key tooltip gives way to the capture card', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYPAD_4K)
  const tooltip = page.locator('.n-tooltip')
  await clickKey(page, 0)
  await page.mouse.move(1, 1)
  await cap(page, 0).hover()
  await page.clock.runFor(400)
  await expect(tooltip).toHaveText('Set key')
  // Read once, at the click: the tooltip starts to leave then, not when the pointer moves.
  await cap(page, 0).click()
  expect(await tooltip.getAttribute('class')).toContain('popover-transition-leave-active')
  await page.clock.runFor(100)
  await expect(page.getByTestId('key-modal-combo')).toBeVisible()
  await expect(page.locator('.n-tooltip:not(.popover-transition-leave-active)')).toHaveCount(0)
})

test('a key captured with Control and C is sent as LCtrl + C, padded to six codes', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYPAD_4K)
  await startCapture(page, 0)
  await page.keyboard.down('ControlLeft')
  await page.keyboard.down('KeyC')
  await expect(page.getByTestId('key-modal-combo')).toHaveText('LCtrl + C')
  await page.keyboard.up('KeyC')
  await page.keyboard.up('ControlLeft')
  await expect(page.getByTestId('key-modal-combo')).toBeHidden()
  await expect(cap(page, 0)).toHaveText(' ... ')
  await expect(page.getByTestId('key-show')).toHaveText('LCtrl + C')
  await sync(page)
  await expect.poll(() => shell.argsOf('set_key_config_4k').length).toBe(1)
  expect((shell.argsOf('set_key_config_4k')[0].config as ReturnType<typeof key4k>).keys[0].key_data).toEqual([
    224, 6, 0, 0, 0, 0,
  ])
})

test.describe('dispatched physical keys', () => {
  for (const [code, want] of [
    ['IntlBackslash', 'Bslash'],
    ['IntlYen', 'Paste'],
    ['ScrollLock', 'Z'],
  ] as const) {
    test(`${code} gives ${want}`, async ({ page, shell, open }) => {
      await connect(page, shell, open, KEYPAD_4K)
      await startCapture(page, 0)
      await dispatchKey(page, 'keydown', code)
      await dispatchKey(page, 'keyup', code)
      if (code === 'ScrollLock') await page.getByTestId('key-modal-mask').click({ position: { x: 5, y: 5 } })
      await expect(page.getByTestId('key-modal-combo')).toBeHidden()
      await expect(cap(page, 0)).toHaveText(want)
    })
  }
})

test('a fourth key shows the toast and is left out', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYPAD_4K)
  await startCapture(page, 1)
  for (const k of ['KeyA', 'KeyB', 'KeyC', 'KeyD']) await page.keyboard.down(k)
  await expect(page.getByText('At most 3 keys besides the modifiers can be bound')).toBeVisible()
  await expect(page.getByTestId('key-modal-combo')).toHaveText('A + B + C')
  for (const k of ['KeyA', 'KeyB', 'KeyC', 'KeyD']) await page.keyboard.up(k)
  await expect(page.getByTestId('key-show')).toHaveText('C + B + A')
})

test('F5 and Tab lose their default action during a capture; typing works after it', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYPAD_4K)
  await startCapture(page, 2)
  expect(await dispatchKey(page, 'keydown', 'F5')).toBe(false)
  expect(await dispatchKey(page, 'keydown', 'Tab')).toBe(false)
  expect(await dispatchKey(page, 'keyup', 'Tab')).toBe(false)
  expect(await dispatchKey(page, 'keyup', 'F5')).toBe(false)
  await expect(page.getByTestId('key-modal-combo')).toBeHidden()
  expect(await dispatchKey(page, 'keydown', 'F5')).toBe(true)
  const field = page.locator('[data-field="dead_zone"] input')
  await field.fill('')
  await page.keyboard.type('42')
  await field.blur()
  await expect(field).toHaveValue('42')
})

test('capturing the combination a key already has clears it', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYPAD_4K)
  await startCapture(page, 0)
  await page.keyboard.press('KeyZ')
  await expect(cap(page, 0)).toHaveText('None')
})

test.describe("the capture card says that the key's own combination clears it; an empty key in the page's language", () => {
  const cases = [
    ['en', 'Press the keys to bind (pressing the combination the key already has clears it)', 'None'],
    ['zh', '请按下要绑定的按键（按下该键已有的组合会清除它）', '无'],
    ['ja', '割り当てるキーを押してください（すでに割り当てられている組み合わせを押すと消去されます）', 'なし'],
    ['ko', '지정할 키를 누르세요 (이미 지정된 조합을 누르면 지워집니다)', '없음'],
    ['zhHant', '請按下要綁定的按鍵（按下該鍵已有的組合會清除它）', '無'],
  ] as const
  for (const [lang, title, none] of cases) {
    test(lang, async ({ page, shell, open }) => {
      shell.files['.settings.dat'] = { language: lang }
      const key = key4k()
      key.keys[2].key_data = [0, 0, 0, 0, 0, 0]
      await connect(page, shell, open, KEYPAD_4K, { get_key_config_4k: key })
      await expect(cap(page, 2)).toHaveText(none)
      await startCapture(page, 0)
      await expect(page.locator('.key-modal-card .n-card-header__main')).toHaveText(title)
      await expect(page.getByTestId('key-modal-combo')).toHaveText(none)
    })
  }
})

test.describe('sync', () => {
  test('with safe values it sends both records in device units and saves', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYPAD_4K)
    await sync(page)
    await expect(page.getByText('Configuration synchronized successfully')).toBeVisible()
    expect(deviceCommands(shell)).toEqual([
      'set_key_config_4k',
      'set_light_config_4k',
      'save_key_config_4k',
      'save_light_config_4k',
    ])
    expect(shell.argsOf('set_key_config_4k')[0].config).toEqual(key4k())
    expect(shell.argsOf('set_light_config_4k')[0].config).toEqual(light4k())
  })

  test('a dead zone of 4 is sent, not saved, and waits for Save', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYPAD_4K)
    await clickKey(page, 1)
    const field = page.locator('[data-field="dead_zone"] input')
    await field.fill('4')
    await field.blur()
    await sync(page)
    await expect(page.getByText('Configuration applied. Please verify and save.')).toBeVisible()
    await expect(page.getByText('If the device is abnormal, please reconnect the device')).toBeVisible()
    expect(deviceCommands(shell)).toEqual(['set_key_config_4k', 'set_light_config_4k'])
    expect((shell.argsOf('set_key_config_4k')[0].config as ReturnType<typeof key4k>).keys[1].dead_zone).toBe(4)
    await field.fill('5')
    await field.blur()
    await headerButton(page, 'Save').click()
    await expect(page.getByText('Configuration synchronized successfully')).toBeVisible()
    await expect.poll(() => deviceCommands(shell).slice(2)).toEqual(['save_key_config_4k', 'save_light_config_4k'])
  })

  test('a failed send shows the error in the pill and saves nothing', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYPAD_4K, {
      set_light_config_4k: reject({ type: 'kestrin', data: 'invalid_packet' }),
    })
    await sync(page)
    await expect(page.getByText('Configuration sync failed, error reason: Unknown packet format')).toBeVisible()
    expect(shell.commands()).not.toContain('save_key_config_4k')
  })

  test('an emptied number field keeps its last value', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYPAD_4K)
    for (const field of ['jitters_elimination_time', 'sleep_time']) {
      const input = page.locator(`[data-field="${field}"] input`)
      await input.fill('')
      await input.blur()
    }
    await clickKey(page, 3)
    const dz = page.locator('[data-field="dead_zone"] input')
    await dz.fill('')
    await dz.blur()
    await expect(dz).toHaveValue('10')
    await sync(page)
    await expect.poll(() => shell.argsOf('set_light_config_4k').length).toBe(1)
    const key = shell.argsOf('set_key_config_4k')[0].config as ReturnType<typeof key4k>
    expect([key.jitters_elimination_time, key.keys[3].dead_zone]).toEqual([40, 10])
    expect((shell.argsOf('set_light_config_4k')[0].config as ReturnType<typeof light4k>).sleep_time).toBe(300)
  })
})

test('defaults, calibration and save flows call their commands', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYPAD_4K)
  await headerButton(page, 'Default').click()
  await page.clock.runFor(250)
  await expect(page.getByText('Default values retrieved, sync to apply changes')).toBeVisible()
  await headerButton(page, 'Calibrate').click()
  await expect
    .poll(() => deviceCommands(shell))
    .toEqual(['get_default_key_config_4k', 'get_default_light_config_4k', 'calibration_key_4k'])
})

test.describe('lighting editor', () => {
  const modes: [string, string[]][] = [
    ['Solid', ['K1', 'K2', 'K3', 'K4', 'max_brightness']],
    ['Rainbow gradient (switching)', ['max_brightness', 'rainbow_speed']],
    ['Rainbow flow', ['max_brightness', 'rainbow_flow_speed', 'color_change_rate', 'is_flow_delay']],
    ['Rainbow breathing (switching)', ['max_brightness', 'max_keep_time', 'min_keep_time', 'breathing_speed']],
    ['Rain drop', ['max_brightness', 'rain_drop_speed', 'random_rain_chance']],
    [
      'Light on press',
      ['K1', 'K2', 'K3', 'K4', 'max_brightness', 'tap_to_glow_speed', 'random_color_mode', 'change_color_when_pressed'],
    ],
    [
      'Speed press',
      ['K1', 'K2', 'K3', 'K4', 'max_brightness', 'high_speed_color', 'low_speed_color', 'increase_difficulty'],
    ],
  ]
  test('every mode shows its own controls and never changes the lighting mode', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYPAD_4K)
    await page.getByTestId('switch-tab').click()
    const menu = page.getByTestId('editor-modes')
    for (const [label, want] of modes) {
      await menu.getByText(label, { exact: true }).click()
      await expect
        .poll(async () =>
          page
            .locator('[data-control]')
            .evaluateAll((els) =>
              els.filter((e) => (e as HTMLElement).offsetParent !== null).map((e) => e.getAttribute('data-control')),
            ),
        )
        .toEqual(want)
    }
    await sync(page)
    await expect.poll(() => shell.argsOf('set_light_config_4k').length).toBe(1)
    expect((shell.argsOf('set_light_config_4k')[0].config as ReturnType<typeof light4k>).lighting_mode).toBe(3)
  })

  test('the colour pickers take hex only, the speed colours included', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYPAD_4K)
    await page.getByTestId('switch-tab').click()
    await page.getByTestId('editor-modes').getByText('Speed press', { exact: true }).click()
    for (const control of ['K1', 'high_speed_color', 'low_speed_color']) {
      await page.locator(`[data-control="${control}"] .n-color-picker`).click()
      const panel = page.locator('.n-color-picker-panel')
      await expect(panel.locator('.n-color-picker-input__mode')).toHaveText('HEX')
      // The hue slider only: no alpha slider.
      await expect(panel.locator('.n-color-picker-slider')).toHaveCount(1)
      await page.mouse.click(5, 300)
      await expect(panel).toHaveCount(0)
    }
  })
})

test('3-key view: apply to all leaves the side button alone, which captures like a key', async ({
  page,
  shell,
  open,
}) => {
  await connect(page, shell, open, KEYPAD_3K)
  await clickKey(page, 0)
  const dz = page.locator('[data-field="dead_zone"] input')
  await dz.fill('33')
  await dz.blur()
  await page.getByTestId('apply-all').click()
  await expect(page.getByText('Applied')).toBeVisible()
  await startCapture(page, -1)
  await expect(page.locator('[data-field="dead_zone"]')).toHaveCount(0)
  await page.keyboard.press('KeyQ')
  await sync(page)
  await expect.poll(() => shell.argsOf('set_key_config_3k').length).toBe(1)
  const key = shell.argsOf('set_key_config_3k')[0].config as { keys: { dead_zone: number }[]; side_btn: number[] }
  expect(key.keys.map((k) => k.dead_zone)).toEqual([33, 33, 33])
  expect(key.side_btn).toEqual([20, 0, 0, 0, 0, 0])
})

/** How many lines the element's text takes. */
const lines = (el: Locator) =>
  el.evaluate((e) => {
    const boxes: DOMRect[] = []
    const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT)
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const range = document.createRange()
      range.selectNodeContents(n)
      boxes.push(...[...range.getClientRects()].filter((b) => b.width > 0))
    }
    boxes.sort((a, b) => a.top - b.top)
    let count = 0
    let bottom = -Infinity
    for (const b of boxes) {
      if (b.top >= bottom - 1) count++
      bottom = Math.max(bottom, b.bottom)
    }
    return count
  })

/** The boxes of the key caps, rounded to a tenth of a pixel. */
const capBoxes = (page: Page) =>
  page
    .locator('.key-cap')
    .evaluateAll((els) =>
      els.map((e) => [e.getAttribute('data-key'), ...Object.values(e.getBoundingClientRect().toJSON())].join(' ')),
    )

test.describe('selecting a key moves no key, and the settings under the keys stay in line', () => {
  for (const [device, lang] of [
    [KEYPAD_4K, 'ja'],
    [KEYPAD_3K, 'en'],
  ] as const) {
    for (const viewport of [
      { width: 800, height: 600 },
      { width: 1200, height: 750 },
    ]) {
      test.describe(`${device.device_name}, ${lang}, ${viewport.width} x ${viewport.height}`, () => {
        test.use({ viewport })
        test('a second click at the same point captures', async ({ page, shell, open }) => {
          shell.files['.settings.dat'] = { language: lang }
          // Key 1 has two codes: selecting it also shows the whole combination under the row.
          const key = device === KEYPAD_4K ? key4k() : key3k()
          key.keys[1].key_data = [224, 6, 0, 0, 0, 0]
          await connect(page, shell, open, device, {
            [device === KEYPAD_4K ? 'get_key_config_4k' : 'get_key_config_3k']: key,
          })
          const before = await capBoxes(page)
          const box = (await cap(page, 1).boundingBox())!
          const [x, y] = [box.x + box.width / 2, box.y + box.height / 2]
          await page.mouse.click(x, y)
          await page.clock.runFor(100)
          await expect(cap(page, 1)).toHaveAttribute('data-selected', 'true')
          await expect(page.locator('[data-field="dead_zone"]')).toBeVisible()
          await expect(page.getByTestId('key-show')).toBeVisible()
          expect(await capBoxes(page)).toEqual(before)

          // Every label of the settings under the keys takes one line, and the controls of a
          // row of the grid start at one height.
          const items = page.locator('.settings-form .n-grid > div > .n-form-item')
          expect(await items.count()).toBeGreaterThanOrEqual(7)
          const tops = new Map<number, number[]>()
          for (let i = 0; i < (await items.count()); i++) {
            const item = items.nth(i)
            const label = item.locator('.n-form-item-label')
            expect(await lines(label), (await label.innerText()).trim()).toBe(1)
            const row = Math.round((await item.boundingBox())!.y)
            const control = (await item.locator('.n-form-item-blank').boundingBox())!
            tops.set(row, [...(tops.get(row) ?? []), control.y])
          }
          for (const row of tops.values()) expect(Math.max(...row) - Math.min(...row)).toBeLessThanOrEqual(1)

          await page.mouse.click(x, y)
          await page.clock.runFor(100)
          await expect(page.getByTestId('key-modal-combo')).toBeVisible()
        })
      })
    }
  }
})
