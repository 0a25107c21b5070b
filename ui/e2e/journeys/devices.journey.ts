// Plugging, connecting and losing devices, seen on the page and on the wire.
import { test, expect, pill, devices, plugAndConnect, answerDialog, since } from './fixture'
import { ID, packets, records, requestIds } from './wire.mjs'
import { replyLifetimeMs } from './harness'

test('a 4-key keypad plugged in is listed within a second and connects', async ({ page, harness, open }) => {
  await open()
  await expect(page.getByText('Please connect the device first')).toBeVisible()
  await harness.plug('4k', 'a')
  const plugged = Date.now()
  await expect(devices(page)).toHaveCount(1)
  // The page polls every second (its browser tests hold it to that on Playwright's clock);
  // here the bound leaves room for a loaded machine, ten times the idle second.
  expect(since(plugged)).toBeLessThan(10_000)
  await expect(devices(page)).toContainText('Kestrin V2')
  await expect(devices(page).locator('[data-test=version-tag]')).toHaveText('v0.1.1')
  await harness.wire('a')

  await devices(page).locator('[data-test=connect]').click()
  await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.1')
  // The connection flow asked for name, version and status; a keypad with nothing stored
  // gets the default records sent and saved; then both records are read.
  const sent = packets(await harness.wire('a'))
  expect(requestIds(sent)).toEqual([
    ID.GetDeviceName,
    ID.GetFirmwareVersion,
    ID.GetStatus,
    ID.SetKeyConfig,
    ID.SaveKeyConfig,
    ID.SetLightConfig,
    ID.SaveLightConfig,
    ID.GetKeyConfig,
    ID.GetLightConfig,
  ])
  const [key] = records(sent, ID.SetKeyConfig) as Array<Record<string, unknown>>
  expect(key).toMatchObject({ jet: 120, cr: false, kf: true, ehs: true })
  expect((key.ks as unknown[])[0]).toEqual({ pp: 8, rp: 8, dz: 15, kd: [29, 0, 0, 0, 0, 0] })
  await expect(devices(page)).toHaveCount(0)
})

test('the connected keyboard unplugged: connection error, window back to 800 x 600', async ({
  page,
  harness,
  open,
}) => {
  await open()
  await harness.window()
  await plugAndConnect(page, harness, 'kb', 'kb', { version: '0.1.2' })
  await expect.poll(() => harness.window()).toEqual([['setSize', 1200, 750]])

  await harness.unplug('kb')
  const unplugged = Date.now()
  await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
  expect(since(unplugged)).toBeLessThan(10_000)
  await expect.poll(() => harness.window()).toEqual([['setSize', 800, 600]])
  await expect(page.getByText('Please connect the device first')).toBeVisible()
})

test('a keypad that stops answering ends its reading within the read limit; the page goes on', async ({
  page,
  harness,
  open,
}) => {
  await open()
  await harness.plug('4k', 'a')
  await expect(devices(page)).toHaveCount(1)
  // Developer mode, then the live readings, which poll the keypad.
  await devices(page).locator('[data-test=developer]').click()
  await answerDialog(page, 'Confirm')
  await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.1')
  await page.getByRole('button', { name: 'Debug mode', exact: true }).click()
  await expect(page.locator('[data-test=debug] tbody tr')).toHaveCount(4)
  expect(requestIds(packets(await harness.wire('a')))).toContain(ID.Debug)

  await harness.fault('a', 'silent')
  const silenced = Date.now()
  await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
  // One read limit (300 ms) and a poll tick, not the 5 s of an unshortened limit: the
  // bound has to stay under those 5 s, which leaves several times the idle time.
  expect(since(silenced)).toBeLessThan(4500)
  await expect(page.locator('[data-test=debug]')).toHaveCount(0)

  // The page stays usable: once the keypad answers again and the replies it was asked for
  // while silent can no longer come (one reply lifetime after the last of those requests,
  // which all went out before this point), it connects as before.
  await harness.fault('a', 'none')
  await page.waitForTimeout(replyLifetimeMs())
  await expect(devices(page)).toHaveCount(1)
  await devices(page).locator('[data-test=connect]').click()
  await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.1')
})
