import type { Page } from '@playwright/test'
import { deferred, reject } from '../tests/support/fake'
import { test, expect } from './fixture'
import { KEYBOARD, connect, deviceCommands, headerButton, kb, kbDevice } from './devices'
import { boardKey, drag, grownIn, label, openPresets } from './page'

type Kb = ReturnType<typeof kbDevice>
const mode = (page: Page, name: string) => page.getByTestId('kb-modes').getByText(name, { exact: true }).click()
const sentConfig = (shell: { argsOf(c: string): Record<string, unknown>[] }, n = 0) =>
  shell.argsOf('set_key_config_kb')[n].config as Kb

test.use({ viewport: { width: 1200, height: 750 } })

test('the keyboard page opens at 1200 x 750 with the board in key-setting mode', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD)
  expect(shell.window).toMatchObject({ width: 1200, height: 750 })
  await expect(page.locator('[data-board-key]')).toHaveCount(64)
  await expect(page.getByText('Please select a key first')).toBeVisible()
  const widths = await page
    .locator('[data-board-key]')
    .evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)))
  expect([widths[0], widths[13], widths[28], widths[58]]).toEqual([51, 106, 92.25, 339.75].map(Math.round))
})

test('drag and drop binds a key on both layers, within the Fn rules', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD)
  await mode(page, 'Key binding')
  await drag(page, 'BasicKeys', 'A', 12)
  await expect.poll(() => label(page, 12)).toBe('A')
  await drag(page, 'FunctionKeys', 'Fn', 10)
  await expect.poll(() => label(page, 10)).toBe('Fn')
  await page.getByTestId('switch-layer').click()
  await expect.poll(() => label(page, 12)).toBe('')
  await expect.poll(() => label(page, 10)).toBe('Fn')
  await drag(page, 'BasicKeys', 'B', 12)
  await expect.poll(() => label(page, 12)).toBe('B')
  await drag(page, 'BasicKeys', 'B', 10)
  await expect(page.getByText('This key is the Fn key and cannot be changed on the Fn layer')).toBeVisible()
  await drag(page, 'FunctionKeys', 'Fn', 20)
  await expect(page.getByText('The Fn key cannot be bound on the Fn layer')).toBeVisible()
  await expect(page.getByTestId('floating-key')).toHaveCount(0)
  await headerButton(page, 'Sync').click()
  await expect.poll(() => shell.argsOf('set_key_config_kb').length).toBe(1)
  const sent = sentConfig(shell)
  expect([
    sent.normal_layer[12],
    sent.normal_layer[10],
    sent.fn_layer[12],
    sent.fn_layer[10],
    sent.fn_layer[20],
  ]).toEqual([kb('Keyboard', 4), kb('Custom', 1), kb('Keyboard', 5), kb('None'), kb('None')])
})

test('the catalogue leaves out Num ( and Num ); a confirmed clear empties the key', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD)
  await mode(page, 'Key binding')
  await page.locator('[data-group="ExtendedKeys"] .n-collapse-item__header').first().click()
  await expect(page.locator('[data-option="Num ,"]')).toBeVisible()
  await expect(page.locator('[data-option="Num ("], [data-option="Num )"]')).toHaveCount(0)
  await boardKey(page, 5).click()
  await page.getByRole('button', { name: 'Confirm' }).click()
  await expect.poll(() => label(page, 5)).toBe('')
})

for (const [lang, question, yes] of [
  ['zh', ' 清除按键？ ', '确定'],
  ['en', ' Clear this key? ', 'Confirm'],
] as const) {
  test(`the clear question in ${lang} opens under the clicked key and clears only when confirmed`, async ({
    page,
    shell,
    open,
  }) => {
    shell.files['.settings.dat'] = { language: lang }
    await connect(page, shell, open, KEYBOARD)
    await page.getByTestId('kb-modes').locator('.n-menu-item-content').nth(1).click()
    await boardKey(page, 30).click()
    const popup = page.locator('.n-popconfirm')
    await expect(popup.locator('.n-popconfirm__body')).toHaveText(question)
    await expect(popup.getByRole('button')).toHaveText([yes])
    const key = (await boardKey(page, 30).boundingBox())!
    const box = (await popup.boundingBox())!
    expect(box.y).toBeGreaterThanOrEqual(key.y + key.height - 1)
    expect(box.x < key.x + key.width && box.x + box.width > key.x).toBe(true)
    // A click elsewhere closes it and keeps the key.
    await page.mouse.click(1100, 60)
    await expect(popup).toHaveCount(0)
    await expect.poll(() => label(page, 30)).not.toBe('')
    await boardKey(page, 31).click()
    await popup.getByRole('button', { name: yes }).click()
    await expect.poll(() => label(page, 31)).toBe('')
    await expect.poll(() => label(page, 30)).not.toBe('')
  })
}

test('selection from calibration clicks drives the travel form, and edits go to those keys', async ({
  page,
  shell,
  open,
}) => {
  await connect(page, shell, open, KEYBOARD)
  await mode(page, 'Key calibration')
  for (const i of [1, 6, 11]) await boardKey(page, i).click()
  await mode(page, 'Key settings')
  // Press values 12, 12, 12 in device units (keys 1, 6, 11) show as 6.
  const press = page.locator('[data-field="press_percentage"] input')
  await expect(press).toHaveValue('6')
  // The three inputs start at one x.
  const lefts = await page
    .locator('[data-testid=travel-form] .n-input-number')
    .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().left))
  expect(lefts).toHaveLength(3)
  expect(Math.max(...lefts) - Math.min(...lefts)).toBeLessThanOrEqual(1)
  await press.fill('9')
  await press.blur()
  await headerButton(page, 'Sync').click()
  await expect.poll(() => shell.argsOf('set_key_config_kb').length).toBe(1)
  const keys = sentConfig(shell).keys
  expect([1, 6, 11, 2].map((i) => keys[i].press_percentage)).toEqual([18, 18, 18, 14])
  expect([keys[1].rt_enabled, keys[6].rt_enabled]).toEqual([false, true])
  await expect.poll(() => deviceCommands(shell).slice(-2)).toEqual(['set_key_config_kb', 'save_key_config_kb'])
})

test('a risky page value is sent and waits for Save', async ({ page, shell, open }) => {
  const cfg = kbDevice()
  cfg.keys[7].dead_zone = 5
  await connect(page, shell, open, KEYBOARD, { get_key_config_kb: cfg })
  await headerButton(page, 'Sync').click()
  await expect(page.getByText('Configuration applied. Please verify and save.')).toBeVisible()
  expect(deviceCommands(shell)).toEqual(['set_key_config_kb'])
  expect(sentConfig(shell).keys[7].dead_zone).toBe(5)
})

// Unplugged as the sync starts: the device took nothing, so the next connection offers Sync.
test('a risky sync that failed before the device took it leaves no Save for later', async ({ page, shell, open }) => {
  const cfg = kbDevice()
  cfg.keys[7].dead_zone = 5
  await connect(page, shell, open, KEYBOARD, {
    get_key_config_kb: cfg,
    set_key_config_kb: reject({ type: 'device_disconnected' }),
  })
  await headerButton(page, 'Sync').click()
  await expect(page.locator('[data-view=KeyboardPage]')).not.toBeAttached()
  shell.on('set_key_config_kb', null)
  await page.locator('[data-test="connect"]').click()
  await expect(page.getByTestId('board')).toBeVisible()
  await expect(headerButton(page, 'Sync')).toBeVisible()
  await expect(headerButton(page, 'Save')).toHaveCount(0)
})

test('live readings poll every 100 ms in debug mode with one request in flight', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD)
  const held = deferred()
  const readings = Array.from({ length: 64 }, (_, i) => ({
    adc_value: 2000 + i,
    linear_value: 0,
    press_percentage: i === 0 ? 100 : 50,
    key_state: i === 1 ? 0 : 1,
  }))
  shell.on('get_debug_value_kb', () => held.promise)
  // The labels of key setting mode, which debug mode shows with each reading.
  const labels = [await label(page, 0), await label(page, 13)]
  expect(labels.every((l) => l !== '' && l !== null)).toBe(true)
  await mode(page, 'Device debug')
  await page.clock.runFor(500)
  const n = shell.commands().filter((c) => c === 'get_debug_value_kb').length
  expect(n).toBe(1)
  held.resolve(readings)
  await expect(boardKey(page, 0)).toContainText('100')
  // Each reading carries its key's label.
  expect([await label(page, 0), await label(page, 13)]).toEqual(labels)
  await expect(boardKey(page, 3)).toContainText('50.00')
  await page.getByTestId('travel-mode').first().click()
  await expect(boardKey(page, 3)).toContainText('2.00')
  shell.on('get_debug_value_kb', readings)
  await page.clock.runFor(300)
  await expect.poll(() => shell.commands().filter((c) => c === 'get_debug_value_kb').length).toBeGreaterThan(n + 1)
  await mode(page, 'More settings')
  const m = shell.commands().filter((c) => c === 'get_debug_value_kb').length
  await page.clock.runFor(500)
  expect(shell.commands().filter((c) => c === 'get_debug_value_kb').length).toBe(m)
})

test('calibrating selected keys marks them, turns them green and stops on unplug', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD, { get_key_calibrate_status_kb: Array(64).fill(false) })
  await mode(page, 'Key calibration')
  await boardKey(page, 3).click()
  await boardKey(page, 5).click()
  await page.getByTestId('cali-selected').click()
  await expect.poll(() => shell.argsOf('calibration_key_kb')).toEqual([{ keyIndexs: [3, 5] }])
  await expect(boardKey(page, 3).locator('.calibrating')).toHaveCount(1)
  const status = Array(64).fill(false)
  status[3] = true
  shell.on('get_key_calibrate_status_kb', status)
  await page.clock.runFor(200)
  await expect(boardKey(page, 3).locator('.calibrated')).toHaveCount(1)
  await expect(boardKey(page, 5).locator('.calibrating')).toHaveCount(1)
  // Unplugged: the device poll finds it gone and the connection ends.
  shell.onAll({
    refresh_devices: true,
    device_list: [],
    get_key_calibrate_status_kb: reject({ type: 'device_disconnected' }),
  })
  await page.clock.runFor(1000)
  await expect(page.locator('[data-board-key]')).toHaveCount(0)
  const n = shell.commands().filter((c) => c === 'get_key_calibrate_status_kb').length
  await page.clock.runFor(1000)
  expect(shell.commands().filter((c) => c === 'get_key_calibrate_status_kb').length).toBe(n)
  await expect(page.getByText('Connection error, reason: Device not connected')).toHaveCount(1)
})

// The page says that calibration runs and what to press, and that it ended.
test('calibrating selected keys says what to press, then that it is finished', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD, { get_key_calibrate_status_kb: Array(64).fill(false) })
  await mode(page, 'Key calibration')
  const notice = page.getByTestId('cali-notice')
  await expect(notice).toHaveCount(0)
  await boardKey(page, 3).click()
  await page.getByTestId('cali-selected').click()
  await expect(notice).toContainText('Calibrating')
  await expect(notice).toContainText('Please press all the keys until the lights on all keys turn from yellow to green')
  shell.on('get_key_calibrate_status_kb', Array(64).fill(true))
  await page.clock.runFor(200)
  await expect(page.locator('.n-message').getByText('Calibration finished')).toBeVisible()
  await expect(notice).toHaveCount(0)
})

test.describe('the binding board says which layer it shows', () => {
  const LAYERS = {
    en: ['Normal layer', 'Fn layer'],
    zh: ['普通层', 'Fn 层'],
    zhHant: ['一般層', 'Fn 層'],
    ja: ['通常レイヤー', 'Fn レイヤー'],
    ko: ['기본 레이어', 'Fn 레이어'],
  }
  for (const [lang, [normal, fn]] of Object.entries(LAYERS)) {
    test(lang, async ({ page, shell, open }) => {
      shell.files['.settings.dat'] = { language: lang }
      await connect(page, shell, open, KEYBOARD)
      await page.getByTestId('kb-modes').locator('.n-menu-item').nth(1).click()
      await expect(page.getByTestId('layer-name')).toHaveText(normal)
      await page.getByTestId('switch-layer').click()
      await expect(page.getByTestId('layer-name')).toHaveText(fn)
      await expect(page.getByTestId('board')).toHaveAttribute('data-layer', '1')
    })
  }
})

test('a bottom dead-zone switch that cannot be written is shown, and stays as set', async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD)
  shell.saveFailures.set('.settings.dat', 'No space left on device')
  await mode(page, 'More settings')
  await page.locator('[data-field="bottom_dz_available"]').click()
  await page.locator('.n-base-select-option').getByText('On', { exact: true }).click()
  await expect(page.locator('.n-message')).toHaveText('No space left on device')
  await expect(page.locator('[data-field="bottom_dz_available"]')).toContainText('On')
  expect(shell.files['.settings.dat']?.bottom_dz_available).toBe(false)
  await mode(page, 'Key settings')
  await page.getByTestId('select-all').click()
  await expect(page.locator('[data-field="release_dead_zone"]')).toBeVisible()
})

test('the bottom dead-zone switch is kept in the settings file and shows the second input', async ({
  page,
  shell,
  open,
}) => {
  await connect(page, shell, open, KEYBOARD)
  await mode(page, 'More settings')
  await page.locator('[data-field="bottom_dz_available"]').click()
  await page.locator('.n-base-select-option').getByText('On', { exact: true }).click()
  await expect.poll(() => shell.files['.settings.dat']?.bottom_dz_available).toBe(true)
  await mode(page, 'Key settings')
  await page.getByTestId('select-all').click()
  await expect(page.locator('[data-field="release_dead_zone"]')).toBeVisible()
})

test.describe('presets', () => {
  const preset = (id: string, name: string, cfg: Kb) => ({
    id,
    name,
    device: { device_name: 'Zendra', serial_number: null },
    config: { key_layers: [{ keys: cfg.normal_layer }, { keys: cfg.fn_layer }], key_configs: cfg.keys },
  })
  const names = (shell: { files: Record<string, Record<string, unknown>> }) =>
    ((shell.files['.device.presets.dat']?.presets ?? []) as { name: string }[]).map((p) => p.name)
  const row = (page: Page, i: number) => page.locator(`[data-row="${i}"]`)
  /** Answers the question over the manager, which stays open. */
  const answer = async (page: Page, text: string) => {
    const question = page.locator('.n-dialog')
    await grownIn(question)
    await question.getByRole('button', { name: text, exact: true }).click()
    await expect(question).toHaveCount(0)
  }

  test('made, exported, imported twice, renamed and deleted by row', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYBOARD)
    await page.clock.setSystemTime(new Date(2024, 4, 7, 9, 3))
    shell.onAll({
      gen_preset_kb: ({ name, config }: Record<string, unknown>) => preset('made-id', name as string, config as Kb),
      load_preset_from_file: preset('same-id', 'from file', kbDevice()),
      save_preset_to_file: null,
    })
    await openPresets(page)
    await expect(page.getByTestId('preset-manager').getByText('None')).toBeVisible()
    await page.getByTestId('gen-preset').click()
    await expect.poll(() => names(shell)).toEqual(['preset-2024-5-7-9-3'])
    expect(shell.argsOf('gen_preset_kb')[0].config).toEqual(kbDevice())
    await page.getByTestId('import-preset').click()
    await page.getByTestId('import-preset').click()
    await expect.poll(() => names(shell)).toEqual(['preset-2024-5-7-9-3', 'from file', 'from file'])
    await row(page, 1).locator('[data-action="export"]').click()
    await expect
      .poll(() => shell.argsOf('save_preset_to_file').map((a) => (a.preset as { name: string }).name))
      .toEqual(['from file'])
    await row(page, 2).locator('[data-action="rename"]').click()
    await page.getByTestId('rename-input').locator('input').fill('second')
    await row(page, 2).locator('[data-action="confirm"]').click()
    await expect.poll(() => names(shell)).toEqual(['preset-2024-5-7-9-3', 'from file', 'second'])
    await row(page, 1).locator('[data-action="delete"]').click()
    await answer(page, 'Yes')
    await expect.poll(() => names(shell)).toEqual(['preset-2024-5-7-9-3', 'second'])
    expect(shell.commands()).not.toContain('set_key_config_kb')
  })

  test('Rename puts the cursor in the name field: what the user types goes there', async ({ page, shell, open }) => {
    shell.files['.device.presets.dat'] = { presets: [preset('p', 'first', kbDevice())] }
    await connect(page, shell, open, KEYBOARD)
    await openPresets(page)
    await row(page, 0).locator('[data-action="rename"]').click()
    const field = page.getByTestId('rename-input').locator('input')
    await expect(field).toBeFocused()
    await page.keyboard.press('End')
    await page.keyboard.type(' kept')
    await expect(field).toHaveValue('first kept')
    await row(page, 0).locator('[data-action="confirm"]').click()
    await expect.poll(() => names(shell)).toEqual(['first kept'])
  })

  test('a rename starts with the old name selected; Enter confirms, Escape ends only the rename', async ({
    page,
    shell,
    open,
  }) => {
    shell.files['.device.presets.dat'] = { presets: [preset('p', 'first', kbDevice())] }
    await connect(page, shell, open, KEYBOARD)
    await openPresets(page)
    const field = page.getByTestId('rename-input').locator('input')
    await row(page, 0).locator('[data-action="rename"]').click()
    await expect(field).toBeFocused()
    await page.keyboard.type('second')
    await page.keyboard.press('Enter')
    await expect(field).toHaveCount(0)
    await expect.poll(() => names(shell)).toEqual(['second'])
    await row(page, 0).locator('[data-action="rename"]').click()
    await page.keyboard.type('half done')
    await page.keyboard.press('Escape')
    await expect(field).toHaveCount(0)
    const manager = page.getByTestId('preset-manager')
    await expect(manager).toBeVisible()
    await expect(row(page, 0)).toContainText('second')
    // Out of a rename, Escape closes the manager; a rename left open by a click outside is
    // dropped, not shown again next time.
    await page.keyboard.press('Escape')
    await expect(manager).toBeHidden()
    await openPresets(page)
    await row(page, 0).locator('[data-action="rename"]').click()
    await page.mouse.click(5, 740)
    await expect(manager).toBeHidden()
    await openPresets(page)
    await expect(field).toHaveCount(0)
    await expect(row(page, 0)).toContainText('second')
    expect(names(shell)).toEqual(['second'])
  })

  // Names of up to 30 letters: one line in the row, the tag under it, the whole name on hover.
  test('a long name stays on one line of its row, with the whole name as its tooltip', async ({
    page,
    shell,
    open,
  }) => {
    const long = 'W'.repeat(30)
    shell.files['.device.presets.dat'] = {
      presets: [preset('a', long, kbDevice()), preset('b', 'next', kbDevice())],
    }
    await connect(page, shell, open, KEYBOARD)
    await openPresets(page)
    const box = async (l: ReturnType<Page['locator']>) => (await l.boundingBox())!
    const name = row(page, 0).getByTestId('preset-name')
    const item = await box(row(page, 0))
    const shown = await box(name)
    const tag = await box(row(page, 0).locator('.n-tag'))
    const buttons = await box(row(page, 0).locator('.row-buttons'))
    // One line, shown whole, above the tag and the buttons, all inside the row.
    expect(shown.height).toBeLessThan(30)
    expect(await name.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true)
    expect(shown.x + shown.width).toBeLessThanOrEqual(item.x + item.width)
    for (const below of [tag, buttons]) {
      expect(below.y).toBeGreaterThanOrEqual(shown.y + shown.height - 1)
      expect(below.y + below.height).toBeLessThanOrEqual(item.y + item.height)
    }
    await row(page, 0).getByTestId('preset-name').hover()
    await page.clock.runFor(400)
    await expect(page.locator('.n-tooltip')).toHaveText(long)
  })

  test('a delete is asked first; only No closes the question, and the manager stays open', async ({
    page,
    shell,
    open,
  }) => {
    await connect(page, shell, open, KEYBOARD)
    shell.on('load_preset_from_file', preset('p', 'kept', kbDevice()))
    await openPresets(page)
    await page.getByTestId('import-preset').click()
    await expect.poll(() => names(shell)).toEqual(['kept'])
    await row(page, 0).locator('[data-action="delete"]').click()
    const question = page.locator('.n-dialog')
    await expect(question).toContainText('Do you want to delete this preset?')
    await expect(question.locator('.n-dialog__title')).toHaveText('Warning')
    await page.mouse.click(5, 740)
    await page.keyboard.press('Escape')
    await expect(question).toBeVisible()
    await answer(page, 'No')
    await expect(page.getByTestId('preset-manager')).toBeVisible()
    await expect(row(page, 0)).toContainText('kept')
    expect(names(shell)).toEqual(['kept'])
    await row(page, 0).locator('[data-action="delete"]').click()
    await answer(page, 'Yes')
    await expect(page.getByTestId('preset-manager').getByText('None')).toBeVisible()
    await expect.poll(() => names(shell)).toEqual([])
  })

  test('a rename or delete that cannot be written is shown, and the list stays as changed', async ({
    page,
    shell,
    open,
  }) => {
    await connect(page, shell, open, KEYBOARD)
    shell.on('load_preset_from_file', preset('p', 'first', kbDevice()))
    await openPresets(page)
    await page.getByTestId('import-preset').click()
    await page.getByTestId('import-preset').click()
    await expect.poll(() => names(shell)).toEqual(['first', 'first'])
    shell.saveFailures.set('.device.presets.dat', 'No space left on device')
    await row(page, 1).locator('[data-action="rename"]').click()
    await page.getByTestId('rename-input').locator('input').fill('second')
    await row(page, 1).locator('[data-action="confirm"]').click()
    await expect(page.locator('.n-message').getByText('No space left on device')).toBeVisible()
    await expect(row(page, 1)).toContainText('second')
    shell.saveFailures.set('.device.presets.dat', 'Disk quota exceeded')
    await row(page, 0).locator('[data-action="delete"]').click()
    await answer(page, 'Yes')
    await expect(page.locator('.n-message').getByText('Disk quota exceeded')).toBeVisible()
    await expect(page.locator('[data-row]')).toHaveCount(1)
    await expect(row(page, 0)).toContainText('second')
    expect(names(shell)).toEqual(['first', 'first'])
  })

  test('a failed export or import is shown', async ({ page, shell, open }) => {
    await connect(page, shell, open, KEYBOARD)
    shell.onAll({
      load_preset_from_file: reject({ type: 'io', data: 'file too large' }),
      save_preset_to_file: reject({ type: 'io', data: 'Permission denied' }),
    })
    await openPresets(page)
    await page.getByTestId('import-preset').click()
    await expect(page.getByText('file too large')).toBeVisible()
    shell.on('load_preset_from_file', preset('p', 'p', kbDevice()))
    await page.getByTestId('import-preset').click()
    await row(page, 0).locator('[data-action="export"]').click()
    await expect(page.getByText('Permission denied')).toBeVisible()
    // The texts of the native side's own refusals are messages of the page.
    shell.onAll({
      load_preset_from_file: reject({ type: 'io', data: 'not_preset_file' }),
      save_preset_to_file: reject({ type: 'io', data: 'not_regular_file' }),
    })
    await page.getByTestId('import-preset').click()
    await expect(page.getByText('The file does not hold a preset')).toBeVisible()
    await row(page, 0).locator('[data-action="export"]').click()
    await expect(page.getByText('Not a regular file')).toBeVisible()
    await expect(page.locator('[data-row]')).toHaveCount(1)
  })

  test('loading changes the labels and travel values, and a failed load keeps page units', async ({
    page,
    shell,
    open,
  }) => {
    await connect(page, shell, open, KEYBOARD)
    const other = kbDevice()
    other.normal_layer[0] = kb('Mouse', 1)
    other.keys[0].press_percentage = 40
    shell.onAll({ load_preset_from_file: preset('p', 'p', other), load_preset_kb: reject('bad preset') })
    await openPresets(page)
    await page.getByTestId('import-preset').click()
    await row(page, 0).click({ position: { x: 40, y: 30 } })
    await expect(page.getByText('bad preset')).toBeVisible()
    shell.on('load_preset_kb', other)
    await row(page, 0).click({ position: { x: 40, y: 30 } })
    await expect(page.getByTestId('preset-manager')).toBeHidden()
    await expect.poll(() => label(page, 0)).toBe('Mouse L')
    await expect(boardKey(page, 0)).toContainText('20 ↓')
    expect(shell.argsOf('load_preset_kb').map((a) => a.config)).toEqual([kbDevice(), kbDevice()])
    await headerButton(page, 'Sync').click()
    await expect.poll(() => shell.argsOf('set_key_config_kb').length).toBe(1)
    expect(sentConfig(shell)).toEqual(other)
  })
})

test.describe('a new connection starts with no key selected', () => {
  for (const [button, other] of [
    ['select-all', false],
    ['reverse-select', true],
  ] as const) {
    test(`${button}, unplugged, then ${other ? 'another keyboard' : 'the same one'} connected`, async ({
      page,
      shell,
      open,
    }) => {
      await connect(page, shell, open, KEYBOARD)
      const selected = page.locator('[data-board-key] .selected')
      await page.getByTestId(button).click()
      await expect(selected).toHaveCount(64)
      shell.onAll({ refresh_devices: true, device_list: [] })
      await expect(page.locator('[data-view=KeyboardPage]')).not.toBeAttached()
      shell.onAll({ device_list: [other ? { ...KEYBOARD, path: [1, 2, 3], serial_number: 'SN-2' } : KEYBOARD] })
      await page.locator('[data-test="connect"]').click()
      await expect(page.getByTestId('board')).toBeVisible()
      await expect(page.getByText('Please select a key first')).toBeVisible()
      await expect(selected).toHaveCount(0)
      // The next edit changes only the key selected now.
      await boardKey(page, 3).click()
      const press = page.locator('[data-field="press_percentage"] input')
      await press.fill('9')
      await press.blur()
      await headerButton(page, 'Sync').click()
      await expect.poll(() => shell.argsOf('set_key_config_kb').length).toBe(1)
      const keys = sentConfig(shell).keys
      expect(keys.map((k) => k.press_percentage).filter((v, i) => v !== kbDevice().keys[i].press_percentage)).toEqual([
        18,
      ])
      expect(keys[3].press_percentage).toBe(18)
    })
  }
})
