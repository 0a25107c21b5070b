// The 64-key keyboard: its page, a key bound by drag and drop, presets through files.
import { existsSync, readFileSync } from 'node:fs'
import { test, expect, pill, plugAndConnect, headerButton } from './fixture'
import { ID, packets, records, requestIds } from './wire.mjs'
import { drag, label, openPresets } from '../page'

test.use({ viewport: { width: 1200, height: 750 } })

const KEYBOARD = { version: '0.1.2' }

test('the keyboard connects at 1200 x 750; a key bound on layer 1 by drag and drop is synced', async ({
  page,
  harness,
  open,
}) => {
  await open()
  await harness.window()
  await plugAndConnect(page, harness, 'kb', 'kb', KEYBOARD)
  await expect.poll(() => harness.window()).toEqual([['setSize', 1200, 750]])
  await expect(page.locator('[data-board-key]')).toHaveCount(64)
  await harness.wire('kb')

  await page.getByTestId('kb-modes').getByText('Key binding', { exact: true }).click()
  await page.getByTestId('switch-layer').click()
  await expect(page.getByTestId('board')).toHaveAttribute('data-layer', '1')
  await drag(page, 'ExtendedKeys', 'F5', 20)
  await expect.poll(() => label(page, 20)).toBe('F5')
  await headerButton(page, 'Sync').click()
  await expect(pill(page)).toHaveText('Configuration synchronized successfully')

  const sent = packets(await harness.wire('kb'))
  expect(requestIds(sent)).toEqual([ID.SetKeyConfig, ID.SaveKeyConfig])
  const [config] = records(sent, ID.SetKeyConfig) as Array<{ km: number[]; ks: unknown[] }>
  expect(config.ks).toHaveLength(64)
  // The key map: Fn layer type codes from byte 128, values from byte 192; Keyboard is type 1, F5 is 62.
  expect([config.km[128 + 20], config.km[192 + 20]]).toEqual([1, 62])
})

test('a keyboard preset made, exported to a file and imported again', async ({ page, harness, open }, testInfo) => {
  await open()
  await plugAndConnect(page, harness, 'kb', 'kb', KEYBOARD)
  const file = testInfo.outputPath('made.pcf')

  const manager = await openPresets(page)
  await manager.getByTestId('gen-preset').click()
  await expect(manager.locator('[data-row]')).toHaveCount(1)
  const name = (await manager.locator('[data-row="0"]').innerText()).split('\n')[0].trim()
  expect(name).toMatch(/^preset-\d+-\d+-\d+-\d+-\d+$/)

  await harness.dialog(file)
  await manager.locator('[data-row="0"] [data-action="export"]').click()
  await expect.poll(() => existsSync(file)).toBe(true)
  const written = JSON.parse(readFileSync(file, 'utf8')) as { name: string; device: { device_name: string } }
  expect(written).toMatchObject({ name, device: { device_name: 'Zendra' } })

  await harness.dialog(file)
  await manager.getByTestId('import-preset').click()
  await expect(manager.locator('[data-row]')).toHaveCount(2)
  await expect(manager.locator('[data-row="1"]')).toContainText(name)
  const dialogs = (await harness.dialogs()) as Array<{ kind: string }>
  expect(dialogs.map((d) => d.kind)).toEqual(['save_file', 'open_file'])
})
