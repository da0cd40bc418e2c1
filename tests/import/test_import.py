"""tlrx_import: rasters made with GDAL, imported, read back with GDAL and run
through the commands. Run by ctest as import.<Class> with /usr/bin/python3
(its osgeo), TLRX_BIN_DIR the build's bin folder and TELLURIX_INIT_DIR its
configuration."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
BIN = os.environ.get("TLRX_BIN_DIR", "")
UTM_N = (32633, (500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0))
UTM_S = (32733, (300000.0, 20.0, 0.0, 7000000.0, 0.0, -20.0))
GEO = (4326, (12.5, 0.001, 0.0, 41.9, 0.0, -0.0005))
# The six values the coherence chain reads: option, metadata item, a value.
SAR = [("--pulse-repetition-frequency", "PulseRepetitionFrequency", "1679.9"),
       ("--range-sampling-rate", "RangeSamplingRate", "18.96e6"),
       ("--range-bandwidth", "RangeBandwidth", "15.8e6"), ("--azimuth-bandwidth", "AzimuthBandwidth", "1399.9"),
       ("--doppler-centroid-coeff", "DopplerCentroidCoeff", "12.5,-3e3"),
       ("--range-time-first-pixel", "RangeTimeFirstPixel", "0.0055")]


def sar_args(values=None, skip=()):
    """The options of the SAR values (theirs, or those of values by item), but those of skip."""
    return [a for o, item, v in SAR if o not in skip for a in (o, (values or {}).get(item, v))]


class ImportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tlrx_import_") + "/"
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return self.dir + name

    def tiff(self, name, cells, gdal_type, geo=None, nodata=None, metadata=None, options=(), driver="GTiff"):
        """A one-band raster (GeoTIFF unless driver says) of cells, lines x pixels, with EPSG and geotransform."""
        ds = gdal.GetDriverByName(driver).Create(self.path(name), cells.shape[1], cells.shape[0], 1,
                                                  gdal.GetDataTypeByName(gdal_type), list(options))
        if geo:
            srs = osr.SpatialReference()
            srs.ImportFromEPSG(geo[0])
            ds.SetProjection(srs.ExportToWkt())
            ds.SetGeoTransform(geo[1])
        band = ds.GetRasterBand(1)
        band.WriteArray(cells)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.SetMetadata(metadata or {})
        ds = None
        return self.path(name)

    def text(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def contents(self):
        """Every file of the folder by name, with its bytes."""
        def read(name):
            with open(self.path(name), "rb") as f:
                return f.read()
        return {n: read(n) for n in os.listdir(self.dir) if os.path.isfile(self.path(n))}

    def run_tool(self, program, *args):
        env = dict(os.environ, TELLURIX_WORKING_DIR=self.dir, TELLURIX_BATCH_DIR=self.dir)
        env.pop("TELLURIX_WORKING_FILE", None)
        return subprocess.run([os.path.join(BIN, program), *args], capture_output=True, text=True, cwd=self.dir,
                              env=env)

    def do_import(self, *args):
        run = self.run_tool("tlrx_import", *args)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        return args[1]

    def run_command(self, command, tokens):
        with open(self.path("args.txt"), "w") as f:
            f.write("arguments\n" + "".join(t + "\n" for t in tokens))
        run = self.run_tool("main_features_extraction", command + self.path("args.txt"))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def expect_grid(self, ds, geo):
        """GDAL reads the same geotransform and EPSG code (none without geo)."""
        if geo is None:
            self.assertEqual(ds.GetGeoTransform(can_return_null=True), None)
            return
        np.testing.assert_allclose(ds.GetGeoTransform(), geo[1], rtol=1e-12)
        srs = osr.SpatialReference(wkt=ds.GetProjection())
        srs.AutoIdentifyEPSG()
        self.assertEqual(srs.GetAuthorityCode(None), str(geo[0]))


class Types(ImportTest):
    # gdal type, numpy type of the parts, geocoding, band no-data, --nodata, byte order
    CASES = [("Byte", "u1", UTM_N, 0, None, "LSBF"),
             ("Int16", "i2", UTM_S, -1, "-9999", "MSBF"),
             ("UInt16", "u2", GEO, None, None, "LSBF"),
             ("Int32", "i4", None, None, None, "MSBF"),
             ("UInt32", "u4", None, 7, None, "LSBF"),
             ("Float32", "f4", UTM_N, float("nan"), None, "LSBF"),
             ("Float64", "f8", GEO, -1e30, None, "MSBF"),
             ("CInt16", "i2", None, None, None, "MSBF"),
             ("CFloat32", "f4", None, 0, None, "LSBF"),
             ("CFloat64", "f8", None, None, None, "MSBF")]
    # read from ENVI files (GDAL's ENVI driver) rather than GeoTIFFs
    ENVI_INPUTS = {"Int16", "Float64", "CFloat32"}

    def test_cells_byte_order_no_data_and_grid_read_back_by_gdal(self):
        rng = np.random.default_rng(5)
        for gdal_type, part, geo, band_nodata, nodata, order in self.CASES:
            with self.subTest(gdal_type):
                integer = part[0] in "iu"
                info = np.iinfo(part) if integer else np.finfo(part)
                parts = [(rng.integers(info.min, info.max, (7, 5), endpoint=True) if integer
                          else rng.uniform(-1e4, 1e4, (7, 5))).astype(part) for _ in range(2)]
                for p in parts:  # the type's extremes survive
                    p[0, :2] = info.min, info.max
                complex_ = gdal_type.startswith("C")
                envi = gdal_type in self.ENVI_INPUTS
                source = self.tiff(gdal_type + (".img" if envi else ".tif"),
                                   parts[0] + 1j * parts[1] if complex_ else parts[0], gdal_type, geo, band_nodata,
                                   driver="ENVI" if envi else "GTiff")
                args = [source, self.path("imported_" + gdal_type), "--byte-order", order]
                args += (["--nodata", nodata] if nodata else []) + (sar_args() if complex_ else [])
                out = self.do_import(*args)
                # the raster itself, in the byte order the header states
                raw = np.fromfile(out, np.dtype(part).newbyteorder(">" if order == "MSBF" else "<"))
                cells = np.stack(parts, -1) if complex_ else parts[0]
                np.testing.assert_array_equal(raw.reshape(cells.shape), cells)
                # and through its ENVI header (complex integers: two bands)
                ds = gdal.Open(out)
                back = np.stack([ds.GetRasterBand(b + 1).ReadAsArray() for b in range(ds.RasterCount)], -1)
                if back.dtype.kind == "c":
                    back = np.stack([back.real, back.imag], -1)
                np.testing.assert_array_equal(back.reshape(cells.shape), cells)
                expected = float(nodata) if nodata else band_nodata
                read = ds.GetRasterBand(1).GetNoDataValue()
                if expected is None or np.isnan(expected):  # none: NaN, which no integer or number cell is
                    self.assertTrue(np.isnan(read), read)
                else:
                    self.assertEqual(read, expected)
                self.expect_grid(ds, geo)


class Commands(ImportTest):
    def test_ratio_of_imported_pairs_keeps_their_map_grid(self):
        rng = np.random.default_rng(3)
        for geo in (UTM_N, GEO):
            with self.subTest(geo[0]):
                names = []
                cells = [rng.uniform(0.5, 9.0, (40, 30)).astype("f4") for _ in range(2)]
                for k in range(2):
                    source = self.tiff("%d_%d.tif" % (geo[0], k), cells[k], "Float32", geo)
                    names.append(self.do_import(source, self.path("%d_%d" % (geo[0], k))))
                with open(self.path("list.txt"), "w") as f:
                    f.write("\n".join(names) + "\n")
                root = self.path("r%d" % geo[0])
                self.run_command("main_ratio#", [self.path("list.txt"), root, "0", "x", "NotOK", "0"])
                ds = gdal.Open(root + "_rto")
                np.testing.assert_allclose(ds.ReadAsArray(), cells[0] / cells[1], rtol=1e-6)
                self.expect_grid(ds, geo)

    def test_min_and_max_order_imported_scenes_by_their_dates(self):
        # The later scene first, its date from an option, the earlier's from
        # its metadata item in the header form.
        late = self.tiff("late.tif", np.full((4, 6), 5.5, "f4"), "Float32", UTM_N)
        early = self.tiff("early.tif", np.arange(24, dtype="f4").reshape(4, 6), "Float32", UTM_N,
                          metadata={"AcquisitionTime": "03-FEB-2021 10:00:00.000000"})
        names = [self.do_import(late, self.path("late"), "--acquisition-time", "2021-03-05T09:30:15.5"),
                 self.do_import(early, self.path("early"))]
        with open(self.path("list.txt"), "w") as f:
            f.write("\n".join(names) + "\n")
        self.run_command("main_min_and_max#", [self.path("list.txt"), self.path("mm")] + ["0"] * 5 + ["NotOK", "0"])
        ds = gdal.Open(self.path("mm_min_date"))
        self.assertEqual(ds.GetRasterBand(1).GetCategoryNames()[1:3],
                         ["2021-02-03 10:00:00", "2021-03-05 09:30:15"])
        # class 1 is the early scene, class 2 the late one
        early_cells = np.arange(24).reshape(4, 6)
        np.testing.assert_array_equal(ds.ReadAsArray(), np.where(early_cells < 5.5, 1, 2))
        self.expect_grid(ds, UTM_N)


class Coherence(ImportTest):
    def test_imported_complex_pair_gives_the_coherence_of_the_original(self):
        # The simulated pair through GDAL into complex TIFFs and back must give
        # the coherence of the pair itself, bit for bit: cells and the values
        # the chain reads (Doppler, bands, rates) come through unchanged.
        sim = self.run_tool("tlrx_simulate", "slc", "--out", self.path("pair"), "--lines", "256", "--pixels", "256",
                            "--shift-field", "0.4,2e-4,0,-0.3,0,1e-4", "--coherence-ramp", "0.2,0.95",
                            "--phase-ramp", "0.01,0.03", "--doppler", "0.05,0.08", "--command-file",
                            self.path("cc.xml"))
        self.assertEqual(sim.returncode, 0, sim.stderr)
        params = self.text("cc.xml")
        run = self.run_tool("main_features_extraction", "main_coherence#" + self.path("cc.xml"))
        self.assertEqual(run.returncode, 0, run.stdout)
        for k in (1, 2):
            sml = self.text("pair_%d.sml" % k)
            values = {item: re.search(r"<%s>\s*(?:<VectorDouble[^>]*>\s*<ValueDouble[^>]*>)?([^<]+)<" % item, sml)
                      .group(1) for _, item, _ in SAR}
            # The master's values are the dataset's items (two named by their
            # header keys) but for two wrong ones that its band's item and an
            # option mend; the slave's are options.
            wrong = {"PulseRepetitionFrequency": "1", "RangeBandwidth": "1"}
            keyed = {"RangeSamplingRate", "DopplerCentroidCoeff"}
            gdal.Translate(self.path("pair_%d.tif" % k), self.path("pair_%d" % k), metadataOptions=[
                "%s%s=%s" % ("ChannelInfo." if item in keyed else "", item, wrong.get(item, v))
                for item, v in values.items() if k == 1 or item in wrong])
            if k == 1:
                ds = gdal.Open(self.path("pair_1.tif"), gdal.GA_Update)
                ds.GetRasterBand(1).SetMetadataItem("PulseRepetitionFrequency", values["PulseRepetitionFrequency"])
                ds = None
            options = ["--range-bandwidth", values["RangeBandwidth"]] if k == 1 else sar_args(values)
            self.do_import(self.path("pair_%d.tif" % k), self.path("imp_%d" % k), *options)
        for key, name in (("in_master_file_name", "imp_1"), ("in_slave_file_name", "imp_2"),
                          ("out_root_file_name", "imp_cc")):
            params = re.sub("<%s>[^<]*<" % key, "<%s>%s<" % (key, self.path(name)), params)
        with open(self.path("cc.xml"), "w") as f:
            f.write(params)
        run = self.run_tool("main_features_extraction", "main_coherence#" + self.path("cc.xml"))
        self.assertEqual(run.returncode, 0, run.stdout)
        original, imported = gdal.Open(self.path("pair_cc")), gdal.Open(self.path("imp_cc"))
        np.testing.assert_array_equal(imported.ReadAsArray(), original.ReadAsArray())
        self.expect_grid(imported, None)


class Errors(ImportTest):
    def test_each_refusal_names_its_cause_and_leaves_nothing(self):
        cells = np.ones((6, 4), "f4")
        plain = self.tiff("plain.tif", cells, "Float32", UTM_N)
        rotated = self.tiff("rot.tif", cells, "Float32", (32633, (5e5, 10.0, 2.0, 4.6e6, 1.0, -10.0)))
        mercator = self.tiff("merc.tif", cells, "Float32", (3857, UTM_N[1]))
        slc = self.tiff("slc.tif", cells.astype("c8"), "CFloat32", None, metadata={"RangeBandwidth": "15.8e6"})
        bad_item = self.tiff("bad.tif", cells, "Float32", None, metadata={"Wavelength": "fast"})
        cint32 = self.tiff("cint32.tif", cells, "CInt32")
        envi = self.tiff("scene.img", cells, "Float32", UTM_N, driver="ENVI")  # and its scene.hdr
        os.symlink(plain, self.path("alias"))
        out = self.path("out")
        cases = [
            ([slc, out] + sar_args(skip=["--range-bandwidth", "--azimuth-bandwidth"]), 1,
             slc + " is complex and has no ChannelInfo.AzimuthBandwidth: give --azimuth-bandwidth or the metadata "
             "item AzimuthBandwidth"),
            ([bad_item, out], 1,
             bad_item + ": metadata item Wavelength [fast] for ChannelInfo.Wavelength: not a positive number"),
            ([plain, out, "--band", "2"], 1, plain + ": no band 2, the file has 1 band"),
            ([rotated, out], 1, rotated + ": the geotransform is rotated (terms 2 and 1); only north-up grids can "
             "be imported"),
            ([mercator, out], 1, mercator + ": EPSG:3857 cannot be expressed in a header; only EPSG:4326 and WGS 84 "
             "UTM (EPSG:32601-32660, 32701-32760) can be imported"),
            ([cint32, out], 1, cint32 + ": cells of type CInt32 cannot be imported (Byte, Int16, UInt16, Int32, "
             "UInt32, Float32, Float64, CInt16, CFloat32 or CFloat64)"),
            ([plain, self.dir + "sub/../alias"], 1, self.dir + "sub/../alias would overwrite the input file " + plain),
            ([envi, self.path("scene")], 1, self.path("scene.hdr") + " would overwrite the input file " +
             self.path("scene.hdr")),
            ([plain, out + ".sml"], 1,
             out + ".sml: an output cannot be named like a header, GeoTIFF, orbit or parameter file"),
            ([plain, out, "--band", "0"], 2, "--band: Value 0 not in range 1 to 65535"),
            ([plain, out, "--acquisition-time", "2021-02-30"], 2, "--acquisition-time: not a date of 1970..2100"),
            ([plain], 2, "output is required"),
        ]
        os.mkdir(self.path("sub"))
        before = self.contents()
        for args, status, message in cases:
            with self.subTest(message):
                run = self.run_tool("tlrx_import", *args)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn("tlrx_import: error: " + message, run.stderr)
                self.assertEqual(self.contents(), before)

    def test_a_read_failure_midway_leaves_no_result(self):
        # Strips of one line, the file cut after a third of them: GDAL opens
        # it and fails on the first missing strip.
        source = self.tiff("cut.tif", np.ones((3000, 500), "f4"), "Float32", UTM_N, options=["BLOCKYSIZE=1"])
        os.truncate(source, os.path.getsize(source) // 3)
        run = self.run_tool("tlrx_import", source, self.path("out"))
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stderr, r"^tlrx_import: error: %s: lines \d+ to \d+ cannot be read" % re.escape(source))
        self.assertEqual(list(self.contents()), ["cut.tif"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
